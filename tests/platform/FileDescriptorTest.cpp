// The one owner of a descriptor: it closes what it holds once, when it goes or takes another,
// and nothing once the descriptor has moved on or been given up.
#include "platform/posix/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

using namespace vantrel;

namespace {

bool descriptorIsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1;
}

struct OwnerCase {
    const char* what;
    // Works with owners of `a` and `b` (the two ends of a fresh pipe); every owner has gone
    // when it returns.
    std::function<void(int a, int b)> run;
    bool aOpenAfter;
    bool bOpenAfter;
};

TEST(FileDescriptorTest, ClosesWhatItHoldsOnceAndNothingItGaveAway)
{
    const OwnerCase cases[] = {
        {"an owner closes what it holds when it goes",
         [](int a, int) {
             const FileDescriptor owner(a);
             EXPECT_TRUE(owner);
             EXPECT_EQ(owner.get(), a);
             EXPECT_TRUE(descriptorIsOpen(a));
         },
         false, true},
        {"an owner of none closes nothing",
         [](int, int) {
             const FileDescriptor empty;
             const FileDescriptor failedOpen(-1);
             EXPECT_FALSE(empty);
             EXPECT_FALSE(failedOpen);
             EXPECT_EQ(failedOpen.get(), -1);
         },
         true, true},
        // Were the moved-from owner to close too, it would close the number taken again meanwhile.
        {"a moved-from owner closes nothing, even after its old number is taken again",
         [](int a, int b) {
             FileDescriptor from(a);
             {
                 const FileDescriptor to(std::move(from));
                 EXPECT_FALSE(from);
                 EXPECT_EQ(to.get(), a);
             }
             ASSERT_FALSE(descriptorIsOpen(a));
             const int again = ::dup(b);
             ASSERT_EQ(again, a) << "the lowest free number is the one just closed";
             // `from` goes now: `again` (the same number as `a`) must outlive it.
         },
         true, true},
        {"a move into an empty owner hands the descriptor on",
         [](int a, int) {
             FileDescriptor to;
             {
                 FileDescriptor from(a);
                 to = std::move(from);
                 EXPECT_FALSE(from);
             }
             EXPECT_TRUE(descriptorIsOpen(a));
             EXPECT_EQ(to.get(), a);
         },
         false, true},
        {"an owner given another closes the one it held",
         [](int a, int b) {
             FileDescriptor owner(a);
             owner = FileDescriptor(b);
             EXPECT_FALSE(descriptorIsOpen(a));
             EXPECT_TRUE(descriptorIsOpen(b));
             EXPECT_EQ(owner.get(), b);
         },
         false, false},
        {"an owner moved into itself keeps its descriptor",
         [](int a, int) {
             FileDescriptor owner(a);
             FileDescriptor& same = owner;
             owner = std::move(same);
             EXPECT_TRUE(descriptorIsOpen(a));
             EXPECT_EQ(owner.get(), a);
         },
         false, true},
        {"a released descriptor stays open for whoever took it",
         [](int a, int) {
             FileDescriptor owner(a);
             EXPECT_EQ(owner.release(), a);
             EXPECT_FALSE(owner);
         },
         true, true},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        int ends[2] = {-1, -1};
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        c.run(ends[0], ends[1]);
        EXPECT_EQ(descriptorIsOpen(ends[0]), c.aOpenAfter);
        EXPECT_EQ(descriptorIsOpen(ends[1]), c.bOpenAfter);
        for (const int fd : ends)
            if (descriptorIsOpen(fd))
                ::close(fd);
    }
}

} // namespace
