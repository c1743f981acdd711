// Log files are opened only as regular files of one name, never through a link.
#include "LogFile.h"
#include "TempRoot.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::testing::TempRoot;

// Returns the whole file as bytes, so tests can compare its content exactly.
std::string Content(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

} // namespace

TEST(LogFile, a_regular_file_is_created_appended_to_or_emptied)
{
    TempRoot root;
    const std::string path = root.Dir() + "/a.log";
    // The two flags are append and truncate. With neither, the file is made and written from the
    // start; append adds after what is there; truncate empties it.
    int fd = platform::OpenLogFileForWriting(path, false, false, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "one", 3), 3);
    close(fd);
    fd = platform::OpenLogFileForWriting(path, true, false, 0640);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "two", 3), 3);
    // Besides appending, the descriptor must not survive an exec and must block on writes.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    EXPECT_EQ(Content(path), "onetwo");
    fd = platform::OpenLogFileForWriting(path, false, true, 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(Content(path), "");
}

TEST(LogFile, a_planted_link_is_refused_and_its_target_left_alone)
{
    TempRoot root;
    const std::string target = root.Dir() + "/precious";
    Put(target, "keep me");
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    const std::string link = root.Dir() + "/TREVALO.LOG";
    // A symbolic link sits where the log goes, pointing at a file with a private mode.
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    // The truncating and the appending open both fail with ELOOP, as an open that will not follow
    // a final link does. The target keeps its content and its 0600 mode.
    for (bool truncate : {true, false}) {
        errno = 0;
        EXPECT_EQ(platform::OpenLogFileForWriting(link, !truncate, truncate, 0640), -1);
        EXPECT_EQ(errno, ELOOP);
    }
    EXPECT_EQ(Content(target), "keep me");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A dangling link does not make a file at its target either.
    const std::string dangling = root.Dir() + "/dangling.log";
    ASSERT_EQ(symlink((root.Dir() + "/made").c_str(), dangling.c_str()), 0);
    // Through a dangling link the open would create the link's target; refusing it leaves no file
    // named made.
    EXPECT_EQ(platform::OpenLogFileForWriting(dangling, false, true, 0640), -1);
    EXPECT_NE(access((root.Dir() + "/made").c_str(), F_OK), 0);
}

TEST(LogFile, a_second_name_a_fifo_or_a_directory_is_refused_at_once)
{
    TempRoot root;
    const std::string target = root.Dir() + "/precious";
    Put(target, "keep me");
    const std::string hard = root.Dir() + "/hard.log";
    // The target now has two names, and an open through the second is refused with EINVAL before
    // any byte is touched.
    ASSERT_EQ(link(target.c_str(), hard.c_str()), 0);
    errno = 0;
    EXPECT_EQ(platform::OpenLogFileForWriting(hard, false, true, 0640), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Content(target), "keep me");

    // Nobody reads the FIFO: the open must not wait for a reader.
    const std::string fifo = root.Dir() + "/fifo.log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(platform::OpenLogFileForWriting(fifo, true, false, 0640), -1);
    const std::string dir = root.Dir() + "/dir.log";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    // A directory is refused like any other non-regular file.
    EXPECT_EQ(platform::OpenLogFileForWriting(dir, true, false, 0640), -1);
}
