#include "platform/service/ManagedObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

using namespace ow::service;

namespace {

std::vector<int>& Freed()
{
    static std::vector<int> freed;
    return freed;
}

template <std::size_t ASize, std::size_t AAlignment>
struct alignas(AAlignment) TBlob {
    explicit TBlob(int AId) : Id(AId) { Text.assign(ASize, 'x'); }
    ~TBlob() { Freed().push_back(Id); }
    int Id;
    std::string Text;  // owns memory of its own, which only the destructor gives back
    char Padding[ASize];
};

template <class T>
bool Aligned(TManaged<T> AObject)
{
    return reinterpret_cast<std::uintptr_t>(AObject.Get()) % alignof(T) == 0;
}

} // namespace

TEST(ManagedObjects, EveryObjectIsAlignedAndFreedOnceNewestFirst)
{
    Freed().clear();
    std::vector<int> made;
    {
        TManagedObjects objects;
        // Enough to fill several blocks, with objects larger than the first block among them.
        for (int id = 0; id < 3000; ++id) {
            bool aligned = false;
            switch (id % 4) {
            case 0: aligned = Aligned(objects.New<TBlob<8, 8>>(id)); break;
            case 1: aligned = Aligned(objects.New<TBlob<100, 64>>(id)); break;
            case 2: aligned = Aligned(objects.Manage(std::make_unique<TBlob<24, 16>>(id))); break;
            default: aligned = Aligned(objects.New<TBlob<(std::size_t(40) << 10), 16>>(id)); break;
            }
            EXPECT_TRUE(aligned) << id;
            made.push_back(id);
        }
        EXPECT_EQ(objects.Size(), made.size());
        EXPECT_TRUE(Freed().empty());
        objects.Clear();
        EXPECT_EQ(Freed(), std::vector<int>(made.rbegin(), made.rend()));

        // Usable again after a clear; the destructor frees what is left.
        Freed().clear();
        objects.New<TBlob<8, 8>>(7);
    }
    EXPECT_EQ(Freed(), std::vector<int>{7});
}

namespace {

struct TTextRecord {
    using allocator_type = std::pmr::polymorphic_allocator<>;
    explicit TTextRecord(int AId, const allocator_type& AAllocator) : Id(AId), Text(AAllocator), Parts(AAllocator) {}
    int Id;
    std::pmr::string Text;
    std::pmr::vector<std::pmr::string> Parts;
};

}  // namespace

// A record that takes a memory resource keeps its texts and lists in the arena, so that none of
// a large result lives in the allocator's heaps; what is grown or moved in stays there.
TEST(ManagedObjects, RecordsThatTakeMemoryGetTheArena)
{
    TManagedObjects objects;
    auto record = objects.New<TTextRecord>(1);
    EXPECT_EQ(record->Id, 1);
    EXPECT_EQ(record->Text.get_allocator().resource(), &objects.Memory());
    record->Text = std::string(1000, 'x');
    record->Parts.emplace_back(std::string(200, 'y'));
    record->Parts.resize(100, "a text too long for the string itself");
    EXPECT_EQ(record->Parts.get_allocator().resource(), &objects.Memory());
    EXPECT_EQ(record->Parts.front().get_allocator().resource(), &objects.Memory());
    EXPECT_EQ(std::string_view(record->Parts.front()), std::string(200, 'y'));
    std::pmr::string moved(std::string(500, 'z'), &objects.Memory());
    record->Text = std::move(moved);
    EXPECT_EQ(std::string_view(record->Text), std::string(500, 'z'));
    objects.Clear();

    // Made elsewhere, the same record uses the default resource.
    TTextRecord plain(2, {});
    EXPECT_EQ(plain.Text.get_allocator().resource(), std::pmr::get_default_resource());
}
