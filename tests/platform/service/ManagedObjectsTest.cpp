#include "platform/service/ManagedObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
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
