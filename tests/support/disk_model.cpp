#include "support/disk_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <tuple>

namespace fs = std::filesystem;

// What the disk is taken to keep, and when:
//
// Linux: POSIX's rule, the weakest that ext4, XFS and btrfs are held to (the one the ALICE study of crash
// consistency, OSDI 2014, tests programs against): a file's data, and the length it grew or was cut to, are
// durable once fsync or fdatasync of that file has returned; a name made, changed or removed in a folder (a
// new file, a folder made, a rename, a removal) is durable once fsync of that folder has returned, and not
// before: fsync of a file does not make its own name durable (fsync(2): "Calling fsync() does not
// necessarily ensure that the entry in the directory containing the file has also reached disk. For that an
// explicit fsync() on a file descriptor for the directory is also needed."). Anything else may be kept or
// lost, each on its own.
//
// Windows: NTFS keeps names (metadata) in a log of its own, written in the order the changes were made and
// replayed after a crash (Microsoft's NTFS documentation, "transaction logging and recovery"), so a cut
// keeps the changes of names up to some point and loses those after it, never one without those before it.
// The state folder's files are made, renamed and removed through handles: NtCreateFile makes a file (its
// name, relative to the folder's handle, is the detail's); NtSetInformationFile(FileRenameInformation)
// renames the open file; SetFileInformationByHandle(FileDispositionInfo) only marks it, and the name goes
// at the close of that handle (CloseHandle, with the name as its detail). FlushFileBuffers writes a file's
// buffered data and its own metadata: its creation, and its name as a rename left it. The model takes a
// change of a name as durable once it, or a change made after it, has been made durable by a flush; until
// then (a removal, say) it may be lost.
#ifdef _WIN32
constexpr bool kOrderedNames = true;
constexpr char kSeparator = '\\';
#else
constexpr bool kOrderedNames = false;
constexpr char kSeparator = '/';
#endif

namespace {

constexpr const char* kSaveKey = "\x01save";  // the save file's name in the model, outside the folder

DiskModel* current = nullptr;

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// The folder a name is in: "." for the state folder itself.
std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? "." : name.substr(0, slash);
}

// A name the system gives back, as the model keeps names: on Windows without the "\\?\" that marks a long
// name, and with '\' alone between folders.
std::string Normal(std::string name) {
#ifdef _WIN32
    if (name.rfind("\\\\?\\", 0) == 0) {
        name.erase(0, 4);
    }
    std::replace(name.begin(), name.end(), '/', '\\');
#endif
    return name;
}

// What two names are compared by: on Windows, where case does not tell names apart, in lower case.
std::string Key(std::string name) {
#ifdef _WIN32
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
#endif
    return name;
}

}  // namespace

struct DiskModel::Op {
    enum Kind : std::uint8_t { Write, Truncate, Create, MakeFolder, Rename, Remove } kind;
    int call = 0;             // the call that made it, from 1
    int durableAt = INT_MAX;  // the call after which it is durable
    int inode = 0;
    std::string name;  // of a name's change; a rename's new name is `to`
    std::string to;
    std::uint64_t offset = 0;  // a write's place, or the length a truncation leaves
    std::string data;

    bool OfName() const { return kind >= Create; }
};

struct DiskModel::Call {
    std::string name;
    int index = 0;
    bool detailed = false;
    std::string target;  // the model's name of the file or folder it works on, "" when not watched
    std::string to;
    std::string real;  // its full name on the system, for the look after it ran
    std::uint64_t offset = 0;
    std::string data;
    bool append = false;
};

bool DiskState::operator<(const DiskState& other) const {
    return std::tie(saveFile, folders, files) < std::tie(other.saveFile, other.folders, other.files);
}

DiskModel::DiskModel(const std::string& saveFile, const std::string& stateFolder)
    : saveFile_(Normal(fs::absolute(saveFile).string())),
      stateFolder_(Normal(fs::absolute(stateFolder).string())) {
    initial_.saveFile = ReadWhole(saveFile);
    liveFiles_[kSaveKey] = 0;
    liveData_[0] = initial_.saveFile;
    liveFolders_.insert(".");
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stateFolder)) {
        std::string name = fs::relative(entry.path(), stateFolder).generic_string();
        if (entry.is_directory()) {
            liveFolders_.insert(name);
            initial_.folders.insert(name);
        } else {
            initial_.files[name] = ReadWhole(entry.path());
        }
    }
    // Numbered in the order of their names, as StatesAt numbers them again.
    for (const auto& [name, contents] : initial_.files) {
        liveFiles_[name] = nextInode_;
        liveData_[nextInode_++] = contents;
    }
}

DiskModel::~DiskModel() {
    if (current == this) {
        systemCallFault = nullptr;
        current = nullptr;
    }
}

void DiskModel::Start() {
    current = this;
    systemCallFault = Hook;
}

void DiskModel::Stop() {
    systemCallFault = nullptr;
    current = nullptr;
    Settle();
    Check();
}

int DiskModel::Hook(const char* call) {
    if (current != nullptr) {
        current->Observe(call, systemCallDetail);
    }
    return 0;
}

std::string DiskModel::Resolve(std::intptr_t handle) const {
    std::string name;
    return OpenedFileName(handle, name) == 0 ? Normal(name) : std::string();
}

std::string DiskModel::Relative(const std::string& path) const {
    const std::string key = Key(path);
    if (key == Key(saveFile_)) {
        return kSaveKey;
    }
    if (key == Key(stateFolder_)) {
        return ".";
    }
    if (path.size() > stateFolder_.size() && key.compare(0, stateFolder_.size(), Key(stateFolder_)) == 0 &&
        path[stateFolder_.size()] == kSeparator) {
        std::string name = path.substr(stateFolder_.size() + 1);
        std::replace(name.begin(), name.end(), kSeparator, '/');
        return name;
    }
    return "";
}

void DiskModel::Observe(const char* call, const SystemCallDetail* detail) {
    if (inside_) {
        return;  // the model's own look at a handle
    }
    Settle();  // the call before has run by now
    names_.emplace_back(call);
    Call made;
    made.name = call;
    made.index = calls();
    if (detail != nullptr) {
        made.detailed = true;
        std::string base;
        if (detail->handle != kNoHandle) {
            inside_ = true;
            base = Resolve(detail->handle);
            inside_ = false;
        }
        const auto join = [&](const char* name) {
            return Normal(base.empty() ? std::string(name) : base + kSeparator + name);
        };
        made.real = detail->name != nullptr ? join(detail->name) : base;
        made.target = Relative(made.real);
        if (detail->newName != nullptr) {
            made.to = Relative(join(detail->newName));
        }
        made.offset = detail->offset;
        if (detail->data != nullptr) {
            made.data.assign(static_cast<const char*>(detail->data), detail->length);
        }
        made.append = detail->append;
    }
    pending_.assign(1, made);
}

void DiskModel::Record(Op op) {
    switch (op.kind) {
        case Op::Write: {
            std::string& data = liveData_[op.inode];
            if (data.size() < op.offset + op.data.size()) {
                data.resize(op.offset + op.data.size(), '\0');
            }
            data.replace(op.offset, op.data.size(), op.data);
            break;
        }
        case Op::Truncate:
            liveData_[op.inode].resize(op.offset, '\0');
            break;
        case Op::Create:
            liveFiles_[op.name] = op.inode;
            liveData_[op.inode];
            break;
        case Op::MakeFolder:
            liveFolders_.insert(op.name);
            break;
        case Op::Rename:
            liveFiles_[op.to] = op.inode;
            liveFiles_.erase(op.name);
            break;
        case Op::Remove:
            liveFiles_.erase(op.name);
            break;
    }
    ops_.push_back(std::move(op));
}

// What the call before did, as far as the disk goes, now that it has run: a file or folder is found made,
// or a name gone, on the system itself, so that a call that failed records nothing.
void DiskModel::Settle() {
    if (pending_.empty()) {
        return;
    }
    const Call made = pending_.front();
    pending_.clear();
    if (!made.detailed || made.target.empty()) {
        return;
    }
    const std::string& name = made.name;
    const auto file = liveFiles_.find(made.target);
    const bool isFile = file != liveFiles_.end();
    std::error_code error;
    if (IsOneOf(name, {"pwrite", "write", "WriteFile"}) && isFile) {
        const std::uint64_t at = made.append ? liveData_[file->second].size() : made.offset;
        Record({Op::Write, made.index, INT_MAX, file->second, "", "", at, made.data});
    } else if (IsOneOf(name, {"ftruncate", "SetEndOfFile"}) && isFile) {
        Record({Op::Truncate, made.index, INT_MAX, file->second, "", "", made.offset, ""});
    } else if (IsOneOf(name, {"fsync", "fdatasync", "FlushFileBuffers"})) {
        for (Op& op : ops_) {
            const bool ofFolder = op.OfName() && liveFolders_.count(made.target) != 0 &&
                                  FolderOf(op.kind == Op::Rename ? op.to : op.name) == made.target;
            const bool ofFile =
                isFile && op.inode == file->second &&
                (!op.OfName() || (kOrderedNames && (op.kind == Op::Create || op.kind == Op::Rename)));
            if (ofFolder || ofFile) {
                op.durableAt = std::min(op.durableAt, made.index);
            }
        }
    } else if (IsOneOf(name, {"openat", "NtCreateFile"}) && !isFile &&
               fs::is_regular_file(made.real, error)) {
        Record({Op::Create, made.index, INT_MAX, nextInode_++, made.target, "", 0, ""});
    } else if (IsOneOf(name, {"mkdir", "CreateDirectoryA"}) && liveFolders_.count(made.target) == 0 &&
               fs::is_directory(made.real, error)) {
        Record({Op::MakeFolder, made.index, INT_MAX, -1, made.target, "", 0, ""});
    } else if (IsOneOf(name, {"renameat", "NtSetInformationFile(FileRenameInformation)"}) && isFile &&
               !made.to.empty() && !fs::exists(made.real, error)) {
        Record({Op::Rename, made.index, INT_MAX, file->second, made.target, made.to, 0, ""});
    } else if (IsOneOf(name, {"unlinkat", "CloseHandle"}) && isFile && !fs::exists(made.real, error)) {
        Record({Op::Remove, made.index, INT_MAX, file->second, made.target, "", 0, ""});
    }
}

// The live view against the real files after the run: where they differ, the model missed an operation.
void DiskModel::Check() {
    const auto real = [&](const std::string& name) {
        std::string path = stateFolder_ + kSeparator + name;
        std::replace(path.begin() + static_cast<std::ptrdiff_t>(stateFolder_.size()), path.end(), '/',
                     kSeparator);
        return path;
    };
    if (ReadWhole(saveFile_) != liveData_[0]) {
        mismatch_ = "the save file's bytes";
    }
    std::set<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stateFolder_)) {
        const std::string name = fs::relative(entry.path(), stateFolder_).generic_string();
        if (!entry.is_directory()) {
            found.insert(name);
        } else if (liveFolders_.count(name) == 0) {
            mismatch_ = "the folder " + name;
        }
    }
    for (const auto& [name, inode] : liveFiles_) {
        if (name == kSaveKey) {
            continue;
        }
        if (found.erase(name) == 0) {
            mismatch_ = "the file " + name + " is missing";
        } else if (ReadWhole(real(name)) != liveData_[inode]) {
            mismatch_ = "the contents of " + name;
        }
    }
    if (!found.empty()) {
        mismatch_ = "the file " + *found.begin() + " is not in the model";
    }
}

std::vector<DiskState> DiskModel::StatesAt(int at) const {
    std::vector<const Op*> durable;
    std::vector<const Op*> pending;
    std::size_t lastDurableName = 0;
    for (const Op& op : ops_) {
        if (op.call >= at) {
            break;
        }
        if (op.durableAt < at && op.OfName()) {
            lastDurableName = static_cast<std::size_t>(&op - ops_.data()) + 1;
        }
    }
    for (const Op& op : ops_) {
        if (op.call >= at) {
            break;
        }
        // On NTFS every change of a name before one that is durable is durable too.
        const bool logged =
            kOrderedNames && op.OfName() && static_cast<std::size_t>(&op - ops_.data()) < lastDurableName;
        (op.durableAt < at || logged ? durable : pending).push_back(&op);
    }

    const auto lay = [&](const std::vector<bool>& keep, const Op* torn, std::string label) {
        std::map<int, std::string> data;
        data[0] = initial_.saveFile;
        std::map<std::string, int> names;
        int made = 1;  // the inodes of the files there before, numbered as the constructor did
        for (const auto& [name, contents] : initial_.files) {
            names[name] = made;
            data[made++] = contents;
        }
        std::set<std::string> folders = initial_.folders;
        folders.insert(".");
        for (const Op& op : ops_) {
            if (op.call >= at) {
                break;
            }
            const auto in = std::find(pending.begin(), pending.end(), &op);
            if (in != pending.end() && !keep[static_cast<std::size_t>(in - pending.begin())]) {
                continue;
            }
            switch (op.kind) {
                case Op::Write: {
                    const std::string bytes = &op == torn ? op.data.substr(0, op.data.size() / 2) : op.data;
                    std::string& contents = data[op.inode];
                    if (contents.size() < op.offset + bytes.size()) {
                        contents.resize(op.offset + bytes.size(), '\0');
                    }
                    contents.replace(op.offset, bytes.size(), bytes);
                    break;
                }
                case Op::Truncate:
                    data[op.inode].resize(op.offset, '\0');
                    break;
                case Op::Create:
                    names[op.name] = op.inode;
                    break;
                case Op::MakeFolder:
                    folders.insert(op.name);
                    break;
                case Op::Rename:
                    names[op.to] = op.inode;
                    names.erase(op.name);
                    break;
                case Op::Remove:
                    names.erase(op.name);
                    break;
            }
        }
        // A name is found only where every folder above it is.
        const auto reachable = [&](std::string name) {
            while ((name = FolderOf(name)) != ".") {
                if (folders.count(name) == 0) {
                    return false;
                }
            }
            return true;
        };
        DiskState state;
        state.label = std::move(label);
        state.saveFile = data[0];
        for (const std::string& folder : folders) {
            if (folder != "." && reachable(folder)) {
                state.folders.insert(folder);
            }
        }
        for (const auto& [name, inode] : names) {
            if (reachable(name)) {
                state.files[name] = data[inode];
            }
        }
        return state;
    };

    // On NTFS the names kept are the first ones of those pending, in their order.
    const auto possible = [&](const std::vector<bool>& keep) {
        bool dropped = false;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            if (!kOrderedNames || !pending[i]->OfName()) {
                continue;
            }
            if (keep[i] && dropped) {
                return false;
            }
            dropped = dropped || !keep[i];
        }
        return true;
    };

    std::vector<DiskState> states;
    const std::size_t n = pending.size();
    const auto add = [&](const std::vector<bool>& keep, const Op* torn, const std::string& label) {
        if (possible(keep)) {
            states.push_back(lay(keep, torn, label));
        }
    };
    const auto describe = [&](std::size_t i) {
        static const char* const kKinds[] = {"write",       "truncation", "creation",
                                             "folder made", "rename",     "removal"};
        static_assert(std::size(kKinds) == Op::Remove + 1);
        const Op& op = *pending[i];
        return std::string(kKinds[op.kind]) + " of call " + std::to_string(op.call) +
               (op.name.empty() ? "" : " (" + op.name + ")");
    };
    add(std::vector<bool>(n, false), nullptr, "the durable state alone");
    add(std::vector<bool>(n, true), nullptr, "everything kept");
    for (std::size_t i = 1; i < n; ++i) {
        std::vector<bool> keep(n, false);
        std::fill(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(i), true);
        add(keep, nullptr, "the first " + std::to_string(i) + " pending kept");
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<bool> keep(n, true);
        keep[i] = false;
        add(keep, nullptr, "the " + describe(i) + " dropped alone");
        if (pending[i]->kind == Op::Write && pending[i]->data.size() > 1) {
            std::vector<bool> before(n, false);
            std::fill(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(i) + 1, true);
            add(before, pending[i], "the " + describe(i) + " torn after those before it");
            add(std::vector<bool>(n, true), pending[i], "the " + describe(i) + " torn, the rest kept");
        }
    }
    return states;
}

void DiskModel::Put(const DiskState& state) const {
    WriteWhole(saveFile_, state.saveFile);
    for (const fs::directory_entry& entry : fs::directory_iterator(stateFolder_)) {
        fs::remove_all(entry.path());
    }
    // Private to the user, as the program makes them and checks them to be.
    for (const std::string& folder : state.folders) {
        const fs::path path = fs::path(stateFolder_) / fs::path(folder);
        fs::create_directory(path);
        fs::permissions(path, fs::perms::owner_all);
    }
    for (const auto& [name, contents] : state.files) {
        const fs::path path = fs::path(stateFolder_) / fs::path(name);
        WriteWhole(path, contents);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    }
}

CutTally ExploreCuts(const DiskModel& model, const std::string& label,
                     const std::function<std::string()>& check) {
    std::set<DiskState> seen;
    CutTally tally;
    for (int at = 1; at <= model.calls() + 1; ++at) {
        for (const DiskState& cut : model.StatesAt(at)) {
            if (!seen.insert(cut).second) {
                continue;
            }
            ++tally.explored;
            model.Put(cut);
            const std::string fault = check();
            if (fault.empty()) {
                ++tally.held;
            } else if (tally.explored - tally.held <= 5) {
                ADD_FAILURE() << "power cut before call " << at << " ("
                              << (at <= model.calls() ? model.CallName(at) : "none: after the last") << "), "
                              << cut.label << ": " << fault;
            }
        }
    }
    std::cout << "[ power cut ] " << label << ": " << tally.explored << " crash states explored, "
              << tally.held << " held\n";
    return tally;
}
