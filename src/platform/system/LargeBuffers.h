#pragma once
// Large buffers kept between requests. A fresh mapping costs the system a zeroed page for every
// page that is touched, which took a fifth of the time of writing a large answer; a buffer used
// before is written again without a fault. Kept buffers are offered back to the system
// (MADV_FREE), which takes their pages only when it runs short of memory.
#include <cstddef>
#include <string>

namespace ow {

// A mapping of its own, on huge pages where the system offers them.
class TMapping {
public:
    TMapping() noexcept = default;
    explicit TMapping(std::size_t ASize);  // throws std::bad_alloc
    ~TMapping() { Reset(); }
    TMapping(TMapping&& AOther) noexcept : FData(AOther.FData), FSize(AOther.FSize)
    {
        AOther.FData = nullptr;
        AOther.FSize = 0;
    }
    TMapping& operator=(TMapping&& AOther) noexcept;
    TMapping(const TMapping&) = delete;
    TMapping& operator=(const TMapping&) = delete;

    char* Data() const noexcept { return FData; }
    std::size_t Size() const noexcept { return FSize; }
    void Reset() noexcept;

private:
    char* FData = nullptr;
    std::size_t FSize = 0;
};

// Only texts of at least this capacity are kept: smaller ones come from the allocator's heaps,
// which reuse their memory themselves.
inline constexpr std::size_t LargeTextCapacity = std::size_t(32) << 20;

// An empty text with room for at least ACapacity bytes: a kept buffer when one is large enough,
// else a new one.
std::string TakeLargeText(std::size_t ACapacity);
// Keeps the buffer of a text that is done with, when it is large and the cache has room; the
// text is left empty either way.
void KeepLargeText(std::string& AText) noexcept;

// A mapping of at least ASize bytes, kept or new; and its return once done with. Its content is
// undefined.
TMapping TakeMapping(std::size_t ASize);
void KeepMapping(TMapping& AMapping) noexcept;

}  // namespace ow
