#pragma once
// The objects of one request that the framework frees once the response body is built: what an
// operation creates for its result, and the records read from the request body. Records refer to
// each other by plain pointers and own nothing, so every one of them must be in here (or owned
// by a smart-pointer field of another).
#include "platform/system/LargeBuffers.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ow::service {

class TManagedObjects;

// An object that belongs to a TManagedObjects, as its New() and Manage() hand it out: a plain
// pointer whose type says who frees the object. Nothing else makes one that is not null (there
// is no way to make one from a plain pointer), so an operation that returns one returns an
// object that the request's managed objects free, and nothing else does. It converts to a plain
// pointer, which is how records refer to each other; it owns nothing and frees nothing itself.
template <class T>
class TManaged {
public:
    using element_type = T;  // as the standard's smart pointers name it

    TManaged() noexcept = default;
    TManaged(std::nullptr_t) noexcept {}
    // A managed object is as managed seen as one of its bases, or as const.
    template <class U>
        requires std::convertible_to<U*, T*>
    TManaged(const TManaged<U>& AObject) noexcept : FObject(AObject.Get())
    {
    }

    T* Get() const noexcept { return FObject; }
    T& operator*() const noexcept { return *FObject; }
    T* operator->() const noexcept { return FObject; }
    operator T*() const noexcept { return FObject; }

private:
    friend class TManagedObjects;
    explicit TManaged(T* AObject) noexcept : FObject(AObject) {}

    T* FObject = nullptr;
};

template <class T>
struct TIsManaged : std::false_type {};
template <class T>
struct TIsManaged<TManaged<T>> : std::true_type {};

// Memory for the objects of one request, handed out in order and given back all at once. A
// result of 100,000 rows is 125,000 records: allocated one by one they cost a call each way, and
// a fresh page fault for every 4 KB; here they take a pointer bump, and large blocks are kept
// for the next request. As a memory resource it also holds the records' texts and lists, which
// from the allocator's heaps would be handed back to the system after a large result and fault
// in again at the next one.
class TObjectArena : public std::pmr::memory_resource {
public:
    TObjectArena() = default;
    TObjectArena(const TObjectArena&) = delete;
    TObjectArena& operator=(const TObjectArena&) = delete;
    ~TObjectArena() { Release(); }

    void* Allocate(std::size_t ASize, std::size_t AAlignment)
    {
        auto at = reinterpret_cast<std::uintptr_t>(FNext);
        at = (at + AAlignment - 1) & ~(std::uintptr_t(AAlignment) - 1);
        if (FNext == nullptr || at + ASize > reinterpret_cast<std::uintptr_t>(FEnd)) {
            AddBlock(ASize + AAlignment);
            at = reinterpret_cast<std::uintptr_t>(FNext);
            at = (at + AAlignment - 1) & ~(std::uintptr_t(AAlignment) - 1);
        }
        FNext = reinterpret_cast<char*>(at + ASize);
        return reinterpret_cast<void*>(at);
    }

    // Gives every block back; what was allocated must be destroyed before.
    void Release() noexcept;

private:
    void AddBlock(std::size_t AAtLeast);

    void* do_allocate(std::size_t ASize, std::size_t AAlignment) override { return Allocate(ASize, AAlignment); }
    void do_deallocate(void*, std::size_t, std::size_t) noexcept override {}  // all at once, in Release
    bool do_is_equal(const std::pmr::memory_resource& AOther) const noexcept override { return this == &AOther; }

    struct TBlock {
        char* Data;
        std::size_t Size;
        TMapping Mapping;  // for a large block; a smaller one is the allocator's
    };
    std::vector<TBlock> FBlocks;
    char* FNext = nullptr;
    char* FEnd = nullptr;
};

class TManagedObjects {
public:
    TManagedObjects() = default;
    TManagedObjects(const TManagedObjects&) = delete;
    TManagedObjects& operator=(const TManagedObjects&) = delete;
    ~TManagedObjects() { Clear(); }

    // Takes ownership and returns the object; null stays null.
    template <class T>
    TManaged<T> Manage(std::unique_ptr<T> AObject)
    {
        if (!AObject)
            return nullptr;
        MakeRoom();  // so that push_back cannot throw after release()
        T* object = AObject.release();
        FObjects.push_back({object, &Delete<T>});
        return TManaged<T>(object);
    }

    // A new object in the request's arena; one that takes a memory resource gets the arena, for
    // its texts and lists too.
    template <class T, class... TArgs>
    TManaged<T> New(TArgs&&... AArgs)
    {
        MakeRoom();
        T* object = std::uninitialized_construct_using_allocator(
            static_cast<T*>(FArena.Allocate(sizeof(T), alignof(T))), std::pmr::polymorphic_allocator<>(&FArena),
            std::forward<TArgs>(AArgs)...);
        FObjects.push_back({object, &Destroy<T>});
        return TManaged<T>(object);
    }

    bool Contains(const void* AObject) const noexcept
    {
        return std::any_of(FObjects.begin(), FObjects.end(),
                           [&](const TEntry& entry) { return entry.Object == AObject; });
    }

    std::size_t Size() const noexcept { return FObjects.size(); }

    // The arena, for memory that lives as long as the objects.
    std::pmr::memory_resource& Memory() noexcept { return FArena; }

    // Frees the objects, the newest first.
    void Clear() noexcept
    {
        while (!FObjects.empty()) {
            TEntry entry = FObjects.back();
            FObjects.pop_back();
            entry.Free(entry.Object);
        }
        std::pmr::vector<TEntry>(&FArena).swap(FObjects);  // its memory is the arena's
        FArena.Release();
    }

private:
    // Grown by half as much again, not by one: a result of 100,000 rows manages 125,000 objects.
    void MakeRoom()
    {
        if (FObjects.size() == FObjects.capacity())
            FObjects.reserve(FObjects.size() + FObjects.size() / 2 + 16);
    }

    template <class T>
    static void Delete(void* AObject) noexcept
    {
        delete static_cast<T*>(AObject);
    }
    template <class T>
    static void Destroy(void* AObject) noexcept
    {
        static_cast<T*>(AObject)->~T();
    }

    struct TEntry {
        void* Object;
        void (*Free)(void*) noexcept;
    };
    TObjectArena FArena;
    // In the arena too: for a large result it is megabytes, which from the allocator's heap would
    // go back to the system with the rest.
    std::pmr::vector<TEntry> FObjects{&FArena};
};

} // namespace ow::service
