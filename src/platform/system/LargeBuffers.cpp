#include "platform/system/LargeBuffers.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include <sys/mman.h>

namespace ow {

namespace {

// Of each kind, enough for the largest answer of a 100,000-row project (an 80 MB body; 75 MB of
// records and their texts, in arena blocks of 128 MB): what stays resident after a burst of
// them, until the system takes the pages back.
constexpr std::size_t MostKeptBytes = std::size_t(128) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

// The whole huge pages inside [AStart + AFrom, AStart + ASize).
void Advise(char* AStart, std::size_t AFrom, std::size_t ASize, int AAdvice) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(AStart);
    const auto begin = (start + AFrom + HugePage - 1) & ~(HugePage - 1);
    const auto end = (start + ASize) & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, AAdvice);
}

std::size_t CapacityOf(const std::string& AText) noexcept
{
    return AText.capacity();
}
std::size_t CapacityOf(const TMapping& AMapping) noexcept
{
    return AMapping.Size();
}

// Whole huge pages only, so that none is split; for a text never its first byte, as the
// allocator's own record of the block is just before it.
void OfferBack(std::string& AText) noexcept
{
    Advise(AText.data(), 1, AText.capacity(), MADV_FREE);
}
void OfferBack(TMapping& AMapping) noexcept
{
    Advise(AMapping.Data(), 0, AMapping.Size(), MADV_FREE);
}

template <class TBuffer>
class TKept {
public:
    // The smallest kept buffer of at least ACapacity, or an empty one.
    TBuffer Take(std::size_t ACapacity)
    {
        std::lock_guard lock(FLock);
        auto best = FBuffers.end();
        for (auto it = FBuffers.begin(); it != FBuffers.end(); ++it)
            if (CapacityOf(*it) >= ACapacity && (best == FBuffers.end() || CapacityOf(*it) < CapacityOf(*best)))
                best = it;
        if (best == FBuffers.end())
            return TBuffer();
        TBuffer buffer = std::move(*best);
        FBuffers.erase(best);
        FBytes -= CapacityOf(buffer);
        return buffer;
    }

    void Keep(TBuffer& ABuffer) noexcept
    {
        TBuffer buffer = std::move(ABuffer);  // freed here when not kept, outside the lock
        OfferBack(buffer);
        std::lock_guard lock(FLock);
        if (FBytes + CapacityOf(buffer) > MostKeptBytes || FBuffers.size() == FBuffers.capacity())
            return;
        FBytes += CapacityOf(buffer);
        FBuffers.push_back(std::move(buffer));
    }

    TKept() { FBuffers.reserve(MostKeptBytes / (std::size_t(4) << 20)); }

private:
    std::mutex FLock;
    std::vector<TBuffer> FBuffers;
    std::size_t FBytes = 0;
};

TKept<std::string>& KeptTexts()
{
    static TKept<std::string> kept;
    return kept;
}

TKept<TMapping>& KeptMappings()
{
    static TKept<TMapping> kept;
    return kept;
}

}  // namespace

TMapping::TMapping(std::size_t ASize)
{
    void* data = mmap(nullptr, ASize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
    FData = static_cast<char*>(data);
    FSize = ASize;
    Advise(FData, 0, FSize, MADV_HUGEPAGE);  // advice only: without huge pages at hand, normal ones
}

TMapping& TMapping::operator=(TMapping&& AOther) noexcept
{
    if (this != &AOther) {
        Reset();
        std::swap(FData, AOther.FData);
        std::swap(FSize, AOther.FSize);
    }
    return *this;
}

void TMapping::Reset() noexcept
{
    if (FData)
        munmap(FData, FSize);
    FData = nullptr;
    FSize = 0;
}

std::string TakeLargeText(std::size_t ACapacity)
{
    std::string text;
    if (ACapacity >= LargeTextCapacity)
        text = KeptTexts().Take(ACapacity);
    if (text.capacity() < ACapacity) {
        text.reserve(ACapacity);
        Advise(text.data(), 1, text.capacity(), MADV_HUGEPAGE);
    }
    return text;
}

void KeepLargeText(std::string& AText) noexcept
{
    if (AText.capacity() < LargeTextCapacity) {
        std::string().swap(AText);
        return;
    }
    AText.clear();
    KeptTexts().Keep(AText);
}

TMapping TakeMapping(std::size_t ASize)
{
    TMapping mapping = KeptMappings().Take(ASize);
    return mapping.Data() ? std::move(mapping) : TMapping(ASize);
}

void KeepMapping(TMapping& AMapping) noexcept
{
    if (AMapping.Data())
        KeptMappings().Keep(AMapping);
}

}  // namespace ow
