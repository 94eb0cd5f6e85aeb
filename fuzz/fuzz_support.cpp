/*
 * Gives the harnesses their shared helpers: a check failure that prints where it failed and
 * aborts, one scratch folder per process that is removed at exit, whole-file reads and writes that
 * stop the run on any error, filler bytes that make stray writes show, the rule a save must keep,
 * a probe for leaked descriptors, and a reader over the input's bytes.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "record/skill_record.h"

namespace fs = std::filesystem;

void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n%s\n", file, line, condition, detail.c_str());
    std::abort();
}

namespace {

std::string MakeScratchFolder() {
    // mkdtemp fills in the XXXXXX in place, which is why it is given the string's own buffer.
    std::string pattern = (fs::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("cannot make a scratch folder");
        std::abort();
    }
    return pattern;
}

}  // namespace

const std::string& ScratchFolder() {
    static const std::string folder = MakeScratchFolder();
    // The lambda runs only on the first call, so the exit handler is registered once, however
    // often the folder is asked for.
    static const bool removed = [] {
        // The fuzzer ends the process with exit(), so the folder goes with it.
        std::atexit([] {
            std::error_code ignored;
            for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
                // Owner permissions are added back first so that remove_all can delete entries
                // whose permissions were taken away; errors are ignored so the handler never
                // throws at exit.
                fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
            fs::remove_all(folder, ignored);
        });
        return true;
    }();
    static_cast<void>(removed);
    return folder;
}

void WriteWholeFile(const std::string& path, const Bytes& contents) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0, "cannot write " + path);
    std::size_t done = 0;
    // A write may take fewer bytes than asked; the loop goes on from where it stopped, and a
    // result of zero or less stops the run.
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        FUZZ_CHECK(n > 0, "cannot write " + path);
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

Bytes ReadWholeFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot read " + path);
    Bytes contents;
    std::uint8_t buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        FUZZ_CHECK(n >= 0, "cannot read " + path);
        if (n == 0) {
            break;
        }
        contents.insert(contents.end(), buffer, buffer + n);
    }
    close(fd);
    return contents;
}

Bytes PatternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Byte 0 is 0x83 and byte 1 is 0x8A; the high bit keeps every byte nonzero, and neighbours
        // differ by 7 mod 128.
        bytes[i] = static_cast<std::uint8_t>(0x80 | ((i * 7 + 3) & 0x7F));
    }
    return bytes;
}

bool OnlySkillBytesChanged(const Bytes& before, const Bytes& after, std::string& why) {
    const auto skillByte = [](std::size_t offset) {
        return (offset >= kEquippedOffset && offset <= kCountOffset) ||
               (offset >= kOwnedOffset && offset < kRegionEnd);
    };
    if (after == before) {
        return true;
    }
    // A length may change only from a file shorter than kRegionEnd to exactly kRegionEnd; the
    // bytes it gains are compared against zero.
    const std::size_t expectedLength = before.size() == after.size() ? before.size() : kRegionEnd;
    if (after.size() != expectedLength || (after.size() != before.size() && before.size() >= kRegionEnd)) {
        why = "length " + std::to_string(before.size()) + " became " + std::to_string(after.size());
        return false;
    }
    for (std::size_t offset = 0; offset < after.size(); ++offset) {
        if (skillByte(offset)) {
            continue;
        }
        const std::uint8_t expected = offset < before.size() ? before[offset] : 0;
        if (after[offset] != expected) {
            why = "byte " + std::to_string(offset) + " changed from " + std::to_string(expected) + " to " +
                  std::to_string(after[offset]);
            return false;
        }
    }
    return true;
}

int LowestFreeDescriptor() {
    // open returns the lowest free number, and closing it at once leaves that number free.
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "cannot open /dev/null");
    close(fd);
    return fd;
}

std::uint8_t InputReader::Byte() {
    // Past the end it gives zeros, so an input of any length drives the harness to its end.
    if (size_ == 0) {
        return 0;
    }
    --size_;
    return *data_++;
}

Bytes InputReader::Rest() {
    Bytes rest(data_, data_ + size_);
    data_ += size_;
    size_ = 0;
    return rest;
}
