// Calls a function through a stdcall pointer and checks that the callee
// removed its own arguments, as a stdcall function does: the stack pointer
// is the same before and after the call. A callee of another convention, or
// one that takes a different number of argument bytes, fails the check.
// 64-bit Windows has one calling convention, in which the caller owns the
// stack: there the function is simply called.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

namespace quarn::test {

template <typename Fn, typename... Args>
int callStdcall(Fn fn, Args... args) {
#if defined(__i386__)
    std::uintptr_t before = 0;
    std::uintptr_t after = 0;
    asm volatile("movl %%esp, %0" : "=r"(before));
    const int result = fn(args...);
    asm volatile("movl %%esp, %0" : "=r"(after));
    EXPECT_EQ(before, after) << "the callee did not remove its arguments";
    return result;
#else
    return fn(args...);
#endif
}

}  // namespace quarn::test
