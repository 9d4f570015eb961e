// The picture named on the command line (a file manager's Open With): opened
// as File > Open opens one, or a message naming the file.
#include <QFile>

#include "tests/ui/WindowHarness.h"

namespace kelvane::test {
namespace {

TEST(OpenArgument, OpensThePictureAsOpenDoes) {
    WindowHarness h;
    h.Create();
    const QString path = h.WriteTexture("brick.bmp", DistinctPicture(6, 4));
    h.window->OpenArgument(path);
    EXPECT_EQ(h.window->state().TexWidth, 6);
    EXPECT_EQ(h.window->state().TexHeight, 4);
    EXPECT_EQ(QString::fromStdString(h.window->state().CurFile), path);
    // The folder is stored with its closing slash, so a later Open starts beside this picture.
    EXPECT_EQ(QString::fromStdString(h.window->state().StartDir), h.textures.path() + "/");
    EXPECT_TRUE(h.messages->calls.empty());
}

TEST(OpenArgument, OpensTheOtherFormatsTheReaderTakes) {
    WindowHarness h;
    h.Create();
    const QString path = h.textures.filePath("grey.tga");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Uncompressed grey, 2 x 1, rows from the top.
    file.write(QByteArray("\0\0\x03\0\0\0\0\0\0\0\0\0\x02\0\x01\0\x08\x20\x10\x20", 20));
    // Closing writes out the buffered bytes; while the file stayed open, the reader could find it
    // empty or cut short.
    file.close();
    h.window->OpenArgument(path);
    ASSERT_EQ(h.window->state().TexWidth, 2);
    // Index 1 is the second of the two pixels, there because the width was asserted first. A grey
    // sample must arrive in the green channel unchanged.
    EXPECT_EQ(Records(h.window->state().Pixels)[1].G, 0x20);
}

// Two failures with different messages: a path with no file is reported by name alone, while a
// file that is there but cannot be decoded also gives the reader's own reason.
TEST(OpenArgument, AMissingOrUnreadableFileIsNamedInAMessage) {
    WindowHarness h;
    h.Create();
    const QString missing = h.textures.filePath("missing.bmp");
    h.window->OpenArgument(missing);
    ASSERT_EQ(h.messages->calls.size(), 1u);
    EXPECT_EQ(h.messages->calls[0].text, "There is no file " + missing + ".");

    const QString junk = h.textures.filePath("junk.png");
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    h.window->OpenArgument(junk);
    ASSERT_EQ(h.messages->calls.size(), 2u);
    EXPECT_EQ(h.messages->calls[1].text, "The picture could not be opened.\n" + junk + ": Not a PNG file");
    // Checked after both attempts, so neither failure may count as a loaded texture.
    EXPECT_EQ(h.window->state().TexCount, 0);
}

}  // namespace
}  // namespace kelvane::test
