#pragma once

// What every harness shares: the libFuzzer entry points, a check that stops the run, and one scratch folder
// per process whose files each input rewrites (a fuzzer runs millions of inputs, so nothing may pile up).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// A broken invariant is a crash to the fuzzer, which then keeps the input that caused it.
[[noreturn]] void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail);
#define FUZZ_CHECK(condition, detail)                              \
    do {                                                           \
        if (!(condition)) {                                        \
            FuzzFailure(#condition, __FILE__, __LINE__, (detail)); \
        }                                                          \
    } while (false)

// The process's scratch folder, made on first use and removed at exit.
const std::string& ScratchFolder();

// Replaces the file's contents, creating it if need be, with the owner allowed to read and write it.
void WriteWholeFile(const std::string& path, const Bytes& contents);
Bytes ReadWholeFile(const std::string& path);

// `size` bytes, each different from its neighbours and none zero, so that a stray write shows.
Bytes PatternBytes(std::size_t size);

// True when `after` differs from `before` only where a save may write: the skill bytes 120-122 and 126-145,
// with a file shorter than 146 bytes grown to exactly 146 and the bytes it gained zero outside them. `why`
// says what broke the rule.
bool OnlySkillBytesChanged(const Bytes& before, const Bytes& after, std::string& why);

// The lowest descriptor number free now. An input that leaves it higher than it found it leaked a descriptor,
// and with it any lock on the file.
int LowestFreeDescriptor();

// Takes bytes from the front of the input, and zero once it is used up.
class InputReader {
  public:
    InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    std::uint8_t Byte();
    // The rest of the input.
    Bytes Rest();

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};
