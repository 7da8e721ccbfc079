// Owning pointers for GLib/GObject handles of the shell.
#pragma once

#include <glib-object.h>

#include <utility>

namespace quorl::shell {

// Holds one reference to a GObject and drops it when destroyed.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" result).
    static GObjectPtr adopt(T* p) { GObjectPtr r; r.p_ = p; return r; }
    // Adds a reference of its own.
    static GObjectPtr share(T* p) { return adopt(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }

    GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
    GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~GObjectPtr() { if (p_) g_object_unref(p_); }

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// Frees a g_malloc'ed string when destroyed.
class GCharPtr {
public:
    explicit GCharPtr(char* s = nullptr) : s_(s) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(s_); }
    const char* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

private:
    char* s_;
};

}  // namespace quorl::shell
