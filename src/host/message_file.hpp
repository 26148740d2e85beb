// The bodies of the bridge's messages between the host and the engine's page
// process. A short text travels inside the engine's user message, as bytes
// ("ay"). A long one travels in an anonymous memory file whose descriptor
// rides along with the message, which then carries only the text's length
// ("t"): inside the message, 12 MB would be copied into the engine's own
// shared memory, mapped and copied out again, each copy into fresh pages; a
// memory file is written once and read where it lies. The file is sealed
// before it goes: neither side can change or shorten it while the other reads
// it (a shortened mapping would crash the reader), and a file that comes
// unsealed is refused.
//
// Header-only, for both sides: the page's process loads a module of its own.
// Linux with GLib only.
#pragma once

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <glib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace orvenda {

// Texts from this size on go through a memory file.
inline constexpr std::size_t MESSAGE_FILE_BYTES = std::size_t{256} * 1024;

inline constexpr int MESSAGE_FILE_SEALS = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// A new sealed memory file holding `bytes`, or -1. Its pages go back to the
// system once both sides have closed it: they hold note text, and no process
// sees them again.
inline int write_message_file(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const int fd = memfd_create("orvenda-message", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    for (gsize done = 0; done < size;) {
        const ssize_t written = write(fd, data + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<gsize>(written);
    }
    if (fcntl(fd, F_ADD_SEALS, MESSAGE_FILE_SEALS) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The first `size` bytes of the sealed memory file `fd`, which it takes over,
// mapped where they lie; null if the file is not sealed or holds fewer. The
// file is closed when the bytes are let go.
inline GBytes* map_message_file(int fd, std::size_t size) {
    const int seals = fcntl(fd, F_GET_SEALS);
    const bool sealed = seals >= 0 && (seals & MESSAGE_FILE_SEALS) == MESSAGE_FILE_SEALS;
    const off_t end = lseek(fd, 0, SEEK_END);
    const bool long_enough = end >= 0 && static_cast<std::size_t>(end) >= size && size > 0;
    void* address = sealed && long_enough ? mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (address == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    struct Mapping {
        int fd;
        void* address;
        std::size_t size;
    };
    return g_bytes_new_with_free_func(address, size,
                                      +[](gpointer data) {
                                          auto* mapping = static_cast<Mapping*>(data);
                                          munmap(mapping->address, mapping->size);
                                          close(mapping->fd);
                                          delete mapping;
                                      },
                                      new Mapping{fd, address, size});
}

// What a user message carries: its parameters, and the descriptors beside them.
struct MessageBody {
    GVariant* parameters = nullptr;  // floating
    GUnixFDList* files = nullptr;    // owned: unref once the message is made
};

// The body that carries `bytes`, which it takes over. A long text goes into a
// memory file, and `bytes` are let go at once; when no memory file can be
// made, it travels inside the message after all.
inline MessageBody message_body(GBytes* bytes) {
    const gsize size = g_bytes_get_size(bytes);
    if (size >= MESSAGE_FILE_BYTES) {
        if (const int fd = write_message_file(bytes); fd >= 0) {
            g_bytes_unref(bytes);
            return {g_variant_new_uint64(size), g_unix_fd_list_new_from_array(&fd, 1)};
        }
    }
    GVariant* inside = g_variant_new_from_bytes(G_VARIANT_TYPE_BYTESTRING, bytes, TRUE);
    g_bytes_unref(bytes);
    return {inside, nullptr};
}

// The text a message body carries, in either form; null if it carries none.
inline GBytes* message_text(GVariant* parameters, GUnixFDList* files) {
    if (!parameters) return nullptr;
    if (g_variant_is_of_type(parameters, G_VARIANT_TYPE_BYTESTRING)) return g_variant_get_data_as_bytes(parameters);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) || !files || g_unix_fd_list_get_length(files) != 1)
        return nullptr;
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    return fd < 0 ? nullptr : map_message_file(fd, g_variant_get_uint64(parameters));
}

}  // namespace orvenda
