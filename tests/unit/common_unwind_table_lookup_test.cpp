// The program's own unwind table lookup (linked into this test, where it
// hides glibc's of the same name) against glibc's: the same verdict and the
// same unwind table for code and data of this program, of libc and of a
// library opened later, and no object for an address outside all of them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

int in_this_program = 0;

void function_of_this_program() {}

}  // namespace

#ifdef DLFO_STRUCT_HAS_EH_DBASE
TEST(UnwindTableLookup, AgreesWithGlibcOnEveryKindOfAddress) {
    using Lookup = int (*)(void*, dl_find_object*);
    const auto glibc = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "_dl_find_object"));
    ASSERT_NE(glibc, nullptr) << "glibc before 2.35 has no lookup to compare with";
    ASSERT_NE(glibc, &_dl_find_object) << "the test must call the program's own lookup";
    void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(zlib, nullptr) << dlerror();
    int on_the_stack = 0;

    struct Case {
        std::string what;
        void* address;
        bool in_an_object;
    };
    const std::vector<Case> cases = {
        {"code of this program", reinterpret_cast<void*>(&function_of_this_program), true},
        {"data of this program", &in_this_program, true},
        {"code of libc", dlsym(RTLD_DEFAULT, "getpid"), true},
        {"code of a library opened later", dlsym(zlib, "crc32"), true},
        {"the stack", &on_the_stack, false},
        {"address zero", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.address != nullptr || !c.in_an_object);
        dl_find_object own{}, theirs{};
        const int own_verdict = _dl_find_object(c.address, &own);
        ASSERT_EQ(glibc(c.address, &theirs), c.in_an_object ? 0 : -1);
        EXPECT_EQ(own_verdict, c.in_an_object ? 0 : -1);
        if (!c.in_an_object || own_verdict != 0)
            continue;
        EXPECT_NE(own.dlfo_eh_frame, nullptr);
        EXPECT_EQ(own.dlfo_eh_frame, theirs.dlfo_eh_frame);
        // glibc rounds the mapping to pages; both must hold the address.
        EXPECT_LE(own.dlfo_map_start, c.address);
        EXPECT_GT(own.dlfo_map_end, c.address);
        EXPECT_LE(theirs.dlfo_map_start, own.dlfo_map_start);
        EXPECT_GE(theirs.dlfo_map_end, own.dlfo_map_end);
    }
    dlclose(zlib);
}
#endif
