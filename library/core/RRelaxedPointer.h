#pragma once

// RRelaxedPointer: a pointer to a plain variable that several threads read and write (a
// parameter's number, which a module may own as a plain double or int32). Every access through
// it is a relaxed atomic load or store (std::atomic_ref), so a host thread, the editor and the
// audio thread never race on the variable, while its owner keeps its plain type. Relaxed is the
// whole contract: no ordering with other data; publish other data with a release/acquire flag.
//
// *pointer gives an RRelaxedRef, which reads as T and takes assignments of T. Rebinding the
// pointer itself is not synchronised: bind at set-up, before other threads see the object.

#include <atomic>
#include <type_traits>

template <typename T>
class RRelaxedRef {
public:
    static_assert(std::is_trivially_copyable_v<T>);

    explicit RRelaxedRef(T& variable) : target(variable) {}

    operator T() const { return std::atomic_ref<T>(target).load(std::memory_order_relaxed); }
    T Load() const { return *this; }
    RRelaxedRef& operator=(T number)
    {
        std::atomic_ref<T>(target).store(number, std::memory_order_relaxed);
        return *this;
    }
    RRelaxedRef& operator=(const RRelaxedRef& other) { return *this = other.Load(); }

private:
    T& target;
};

template <typename T>
class RRelaxedPointer {
public:
    RRelaxedPointer(T* variable) : pointer(variable) {}

    RRelaxedRef<T> operator*() const { return RRelaxedRef<T>(*pointer); }
    T* Get() const { return pointer; }
    bool operator==(const T* other) const { return pointer == other; }

private:
    T* pointer;
};
