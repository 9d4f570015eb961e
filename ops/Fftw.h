#pragma once

// What the operations that run transforms through FFTW share: its planner
// and plan destruction use global state, so every operation plans under one
// lock; only executing a plan is safe from several threads at once.

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

namespace kelvane::ops {

inline std::mutex fftwPlanMutex;

// Memory from fftw_malloc, aligned as FFTW's vector code wants it.
template <class T>
class FftwArray {
public:
    explicit FftwArray(std::size_t count) : data_(static_cast<T*>(fftw_malloc(std::max<std::size_t>(count, 1) * sizeof(T)))) {
        if (!data_) throw std::bad_alloc();
    }
    ~FftwArray() { fftw_free(data_); }
    FftwArray(const FftwArray&) = delete;
    FftwArray& operator=(const FftwArray&) = delete;
    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    T* data_;
};

class FftwPlan {
public:
    template <class Make>
    explicit FftwPlan(Make make) {
        const std::lock_guard lock(fftwPlanMutex);
        plan_ = make();
        if (!plan_) throw std::bad_alloc();
    }
    ~FftwPlan() {
        const std::lock_guard lock(fftwPlanMutex);
        fftw_destroy_plan(plan_);
    }
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;
    fftw_plan get() const { return plan_; }

private:
    fftw_plan plan_ = nullptr;
};

}  // namespace kelvane::ops
