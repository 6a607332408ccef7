#pragma once
// The objects of one request that the framework frees once the response body is built: what an
// operation creates for its result, and the records read from the request body. Records refer to
// each other by plain pointers and own nothing, so every one of them must be in here (or owned
// by a smart-pointer field of another).
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ow::service {

class TManagedObjects {
public:
    TManagedObjects() = default;
    TManagedObjects(const TManagedObjects&) = delete;
    TManagedObjects& operator=(const TManagedObjects&) = delete;
    ~TManagedObjects() { Clear(); }

    // Takes ownership and returns the object; null stays null.
    template <class T>
    T* Manage(std::unique_ptr<T> AObject)
    {
        if (!AObject)
            return nullptr;
        // Room first, so that push_back cannot throw after release(). Grown by half as much again,
        // not by one: a result of 100,000 rows manages 200,000 objects.
        if (FObjects.size() == FObjects.capacity())
            FObjects.reserve(FObjects.size() + FObjects.size() / 2 + 16);
        T* object = AObject.release();
        FObjects.push_back({object, &Delete<T>});
        return object;
    }

    template <class T, class... TArgs>
    T* New(TArgs&&... AArgs)
    {
        return Manage(std::make_unique<T>(std::forward<TArgs>(AArgs)...));
    }

    bool Contains(const void* AObject) const noexcept
    {
        return std::any_of(FObjects.begin(), FObjects.end(),
                           [&](const TEntry& entry) { return entry.Object == AObject; });
    }

    // Takes ownership of an object handed over as a plain pointer, unless it is managed already.
    template <class T>
    T* Adopt(T* AObject)
    {
        if (AObject && !Contains(AObject))
            Manage(std::unique_ptr<T>(AObject));
        return AObject;
    }

    std::size_t Size() const noexcept { return FObjects.size(); }

    // Frees the objects, the newest first.
    void Clear() noexcept
    {
        while (!FObjects.empty()) {
            TEntry entry = FObjects.back();
            FObjects.pop_back();
            entry.Delete(entry.Object);
        }
    }

private:
    template <class T>
    static void Delete(void* AObject) noexcept
    {
        delete static_cast<T*>(AObject);
    }

    struct TEntry {
        void* Object;
        void (*Delete)(void*) noexcept;
    };
    std::vector<TEntry> FObjects;
};

} // namespace ow::service
