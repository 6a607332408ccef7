#include "platform/service/ManagedObjects.h"

#include <cstdlib>

namespace ow::service {

namespace {

constexpr std::size_t FirstBlock = std::size_t(16) << 10;
constexpr std::size_t LargestBlock = std::size_t(64) << 20;
// From here on a block is a mapping of its own, kept for the next request once released. Low, so
// that nearly all of a large result is in kept mappings: what it takes from the allocator's heaps
// goes back to the system after it (see ReleaseObjects) and faults in anew at the next one.
constexpr std::size_t MappedBlock = std::size_t(256) << 10;

} // namespace

void TObjectArena::AddBlock(std::size_t AAtLeast)
{
    std::size_t size = FBlocks.empty() ? FirstBlock : std::min(FBlocks.back().Size * 2, LargestBlock);
    size = std::max(size, AAtLeast);
    FBlocks.reserve(FBlocks.size() + 1);
    TBlock block{nullptr, size, {}};
    if (size >= MappedBlock) {
        block.Mapping = TakeMapping(size);
        block.Data = block.Mapping.Data();
        block.Size = block.Mapping.Size();
    } else {
        block.Data = static_cast<char*>(std::malloc(size));
        if (!block.Data)
            throw std::bad_alloc();
    }
    FNext = block.Data;
    FEnd = block.Data + block.Size;
    FBlocks.push_back(std::move(block));
}

void TObjectArena::Release() noexcept
{
    for (TBlock& block : FBlocks) {
        if (block.Mapping.Data())
            KeepMapping(block.Mapping);
        else
            std::free(block.Data);
    }
    FBlocks.clear();
    FNext = FEnd = nullptr;
}

} // namespace ow::service
