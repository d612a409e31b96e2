// Work handed to another thread returns what it throws to the thread that
// joins it, where it goes on to the entry guard as if thrown there; and work
// whose thread cannot be started runs on the calling thread instead.
#pragma once
#include <exception>
#include <system_error>
#include <thread>

// Runs `work`; whatever it throws is kept in `fault` instead of leaving.
template <typename Work>
void run_keeping_fault(std::exception_ptr& fault, Work&& work) {
    try {
        work();
    } catch (...) {
        fault = std::current_exception();
    }
}

// Starts `work` on a new thread, which the caller joins. When the system
// cannot start one, `work` runs here before this returns, and the thread
// returned is not joinable.
template <typename Work>
std::thread start_or_run_here(Work work) {
    try {
        return std::thread(work);
    } catch (const std::system_error&) {
        work();
        return {};
    }
}

// After the join: what the thread kept, thrown again on this thread.
inline void rethrow_kept(const std::exception_ptr& fault) {
    if (fault != nullptr)
        std::rethrow_exception(fault);
}
