/*
 * Sends texts through message_body and back through message_text, and checks which way each one
 * travels. A short text goes inside the GVariant as a byte string; from MESSAGE_FILE_BYTES on, the
 * GVariant holds just the length and the text lies in a sealed memory file whose descriptor goes
 * along in a GUnixFDList. Files with missing seals or a wrong length are built by hand and have to
 * be refused. Descriptors are counted before and after, so a leaked one shows up.
 */
#include "message_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace orvenda;

namespace {

GBytes* bytes_of(const std::string& text) { return g_bytes_new(text.data(), text.size()); }

// GLib may return a null pointer for empty bytes, and a std::string must not be built from one,
// hence the "".
std::string text_of(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return std::string(data ? data : "", size);
}

// The directory listing holds a descriptor of its own while it runs. It is in both counts, so it
// cancels out when they are compared.
std::size_t open_files() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// A body as the receiving side sees it: parameters sunk, descriptors passed on.
GBytes* receive(const MessageBody& body) {
    // A new GVariant has a floating reference. Sinking it makes it ours, so the unref below really
    // frees it.
    GVariant* parameters = g_variant_ref_sink(body.parameters);
    GBytes* text = message_text(parameters, body.files);
    g_variant_unref(parameters);
    // The list owns its descriptors, and they are closed when its last reference goes.
    if (body.files) g_object_unref(body.files);
    return text;
}

// A memory file holding `text`, with the given seals.
int memory_file(const std::string& text, int seals) {
    // Without MFD_ALLOW_SEALING the kernel refuses to add seals. The text is written first,
    // because F_SEAL_WRITE blocks writing from then on.
    const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    if (seals) {
        EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
    }
    return fd;
}

}  // namespace

TEST(MessageFile, ShortTextsTravelInsideTheMessageAndLongOnesInASealedFile) {
    struct Case {
        std::size_t size;
        bool in_file;
    };
    // The sizes lie on both sides of the limit: one byte below it still travels inside, the limit
    // itself already takes a file.
    const Case cases[] = {{0, false}, {40, false}, {MESSAGE_FILE_BYTES - 1, false}, {MESSAGE_FILE_BYTES, true},
                          {3 * 1024 * 1024 + 7, true}};
    const std::size_t files_before = open_files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string text;
        // The pattern is 19 bytes long: seven Cyrillic letters of two bytes, then a space, two
        // quotes, an x and a line break.
        for (std::size_t i = 0; i < c.size; ++i) text += static_cast<char>("заметка \"x\"\n"[i % 19]);
        const MessageBody body = message_body(bytes_of(text));
        ASSERT_NE(body.parameters, nullptr);
        EXPECT_EQ(body.files != nullptr, c.in_file);
        const GVariantType* expected = c.in_file ? G_VARIANT_TYPE_UINT64 : G_VARIANT_TYPE_BYTESTRING;
        EXPECT_TRUE(g_variant_is_of_type(body.parameters, expected));
        if (c.in_file) {
            // Peeking lends the descriptor without copying it, so it must not be closed here.
            const int fd = g_unix_fd_list_peek_fds(body.files, nullptr)[0];
            EXPECT_EQ(fcntl(fd, F_GET_SEALS), MESSAGE_FILE_SEALS);
        }
        GBytes* received = receive(body);
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(text_of(received), text);
        g_bytes_unref(received);
    }
    EXPECT_EQ(open_files(), files_before);  // every file closed once read
}

// The page's process could hand over any file: one that could still change or
// shrink under the reader, or is shorter than it says, is not read.
TEST(MessageFile, AFileThatIsNotSealedOrTooShortIsRefused) {
    const std::string text(1000, 'a');
    struct Case {
        const char* name;
        int seals;
        guint64 declared;
    };
    // The file holds 1000 bytes. The two "still" cases lack one seal each, F_SEAL_WRITE or
    // F_SEAL_SHRINK; the last two are fully sealed, so it is the length alone, one byte too many
    // or zero, that gets them refused.
    const Case cases[] = {
        {"not sealed", 0, 1000},
        {"still writable", F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL, 1000},
        {"still shrinkable", F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SEAL, 1000},
        {"shorter than declared", MESSAGE_FILE_SEALS, 1001},
        {"declared empty", MESSAGE_FILE_SEALS, 0},
    };
    const std::size_t files_before = open_files();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = memory_file(text, c.seals);
        // The list takes the descriptor over, so a refused file is closed along with the list in
        // receive.
        GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);
        EXPECT_EQ(receive({g_variant_new_uint64(c.declared), files}), nullptr);
    }
    EXPECT_EQ(open_files(), files_before);

    const int fd = memory_file(text, MESSAGE_FILE_SEALS);
    GUnixFDList* files = g_unix_fd_list_new_from_array(&fd, 1);
    GBytes* part = receive({g_variant_new_uint64(10), files});  // a longer file is read as far as declared
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(text_of(part), std::string(10, 'a'));
    g_bytes_unref(part);
}

TEST(MessageFile, ABodyOfAnotherShapeCarriesNoText) {
    // Called directly, since receive would try to sink the null parameters.
    EXPECT_EQ(message_text(nullptr, nullptr), nullptr);
    EXPECT_EQ(receive({g_variant_new_uint64(10), nullptr}), nullptr);  // a length without its file
    EXPECT_EQ(receive({g_variant_new_string("text"), nullptr}), nullptr);
}
