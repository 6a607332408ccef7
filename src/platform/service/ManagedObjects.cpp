#include "platform/service/ManagedObjects.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>

namespace ow::service {

namespace {

constexpr std::size_t FirstBlock = std::size_t(16) << 10;
constexpr std::size_t LargestBlock = std::size_t(64) << 20;
// From here on a block is a mapping of its own, on huge pages where offered.
constexpr std::size_t MappedBlock = std::size_t(4) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

} // namespace

void TObjectArena::AddBlock(std::size_t AAtLeast)
{
    std::size_t size = FBlocks.empty() ? FirstBlock : std::min(FBlocks.back().Size * 2, LargestBlock);
    size = std::max(size, AAtLeast);
    FBlocks.reserve(FBlocks.size() + 1);
    TBlock block{nullptr, size, size >= MappedBlock};
    if (block.Mapped) {
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (data == MAP_FAILED)
            throw std::bad_alloc();
        block.Data = static_cast<char*>(data);
        const auto start = reinterpret_cast<std::uintptr_t>(data);
        const auto begin = (start + HugePage - 1) & ~(HugePage - 1);
        const auto end = (start + size) & ~(HugePage - 1);
        if (end > begin)
            madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    } else {
        block.Data = static_cast<char*>(std::malloc(size));
        if (!block.Data)
            throw std::bad_alloc();
    }
    FBlocks.push_back(block);
    FNext = block.Data;
    FEnd = block.Data + size;
}

void TObjectArena::Release() noexcept
{
    for (const TBlock& block : FBlocks) {
        if (block.Mapped)
            munmap(block.Data, block.Size);
        else
            std::free(block.Data);
    }
    FBlocks.clear();
    FNext = FEnd = nullptr;
}

} // namespace ow::service
