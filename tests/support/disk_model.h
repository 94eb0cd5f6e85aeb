#pragma once

// A model of what a disk keeps of a save file and the state folder when the power goes, kept beside the
// real files through the fault seam: every write, truncation, creation, rename, removal and folder made is
// recorded as pending, and becomes durable by the flush the system's rules tie it to (see disk_model.cpp).
// From the record of one whole run, the states the disk may hold after a cut at any of its calls are laid
// out, and any of them can be put in place of the real files for the next command to run on.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"

// What the disk holds: the save file's bytes, and the state folder's folders and files (by their names below
// it, with '/' between folders).
struct DiskState {
    std::string saveFile;
    std::set<std::string> folders;
    std::map<std::string, std::string> files;
    std::string label;  // which of the states laid out at a cut this is, for a message

    bool operator<(const DiskState& other) const;
};

class DiskModel {
  public:
    // Watches `saveFile` and everything below `stateFolder` (which must exist), as they are now: durable.
    DiskModel(const std::string& saveFile, const std::string& stateFolder);
    ~DiskModel();
    DiskModel(const DiskModel&) = delete;
    DiskModel& operator=(const DiskModel&) = delete;

    // Records the calls the seam is asked about from now until Stop, without failing any.
    void Start();
    void Stop();

    // How many calls were recorded: a cut may come before any of them, 1 to calls() + 1.
    int calls() const { return static_cast<int>(names_.size()); }
    const std::string& CallName(int at) const { return names_[static_cast<std::size_t>(at - 1)]; }

    // The states the disk may hold when the power goes just before call `at` (from 1) runs: what is durable
    // alone; everything kept; each prefix of the pending operations in the order they were made; each one of
    // them dropped alone; and each pending write kept torn (its first half only) after those before it.
    std::vector<DiskState> StatesAt(int at) const;

    // Puts `state` in place of the real save file and state folder.
    void Put(const DiskState& state) const;

    // Where the model and the real files disagreed after the run, if anywhere: a fault of the model.
    const std::string& mismatch() const { return mismatch_; }

    struct Op;
    struct Call;

  private:
    static int Hook(const char* call);
    void Observe(const char* call, const SystemCallDetail* detail);
    void Settle();
    void Record(Op op);
    std::string Resolve(std::intptr_t handle) const;
    std::string Relative(const std::string& path) const;
    void Check();

    std::string saveFile_;
    std::string stateFolder_;
    DiskState initial_;
    // The live view: what the running program sees, every operation applied.
    std::map<std::string, int> liveFiles_;  // name (relative, or the save file's full name) -> inode
    std::set<std::string> liveFolders_;
    std::map<int, std::string> liveData_;  // inode -> contents
    int nextInode_ = 1;
    std::vector<Op> ops_;
    std::vector<std::string> names_;
    std::vector<Call> pending_;  // the call being made, settled at the next
    bool inside_ = false;
    std::string mismatch_;
};

// Puts each distinct state the disk may hold at a cut before each call `model` recorded (and after its last)
// in place of the real files, and asks `check` about it: "" when what the next command made of it holds, else
// what is wrong. The first few faults fail the test with the cut and the state; the figures are printed.
struct CutTally {
    int explored = 0;
    int held = 0;
};
CutTally ExploreCuts(const DiskModel& model, const std::string& label,
                     const std::function<std::string()>& check);
