// Crash-safe file replacement: the one place where the store's files are written.
//
// The content goes to a new temporary file in the target's folder, is flushed
// to disk, and is renamed over the target; on POSIX the folder is flushed too.
// At every moment the target is either the whole old file or the whole new one.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvenda {

// Replaces `target` with `content`. New files are readable by the owner only.
// On failure the old file is untouched, no temporary file is left behind, and
// Failure is thrown naming the step and the system's reason.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

// Moves the whole file `from` over `to` (same folder) in one step, and makes
// the move durable. On failure both files are as they were and Failure is thrown.
void move_file_atomically(const std::filesystem::path& from, const std::filesystem::path& to);

// Temporary files are named "<target name>.tmp-<random>"; crash leftovers are
// recognised by this and never read as store files.
[[nodiscard]] bool is_temporary_file_name(std::string_view file_name);

// The steps of a write, for fault injection in tests.
enum class WriteStep { Create, Write, Flush, Rename, FlushFolder };

// Called before each step (for Write, before every chunk, with the bytes
// written so far). A hook that throws makes that step fail. Empty by default.
using WriteFaultHook = std::function<void(WriteStep step, std::size_t bytes_written)>;
void set_write_fault_hook(WriteFaultHook hook);

}  // namespace orvenda
