// Whether an application manifest brings version 6 of the common controls, the controls that draw in the
// user's visual style. Builds an activation context from the manifest of the program named on the command
// line, loads the common controls within it and ends with status 0 if they came from the system's
// side-by-side store as version 6, 1 if they came from anywhere else, 2 if the program's manifest could
// not be read. This program carries no manifest of its own, so only the one it reads can bring version 6;
// and it looks only at itself, where a look at a running program's modules reads that program's memory,
// which an emulator may not allow.
//   manifest_probe PROGRAM

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = argv[1];
    request.lpResourceName = MAKEINTRESOURCEA(1);  // where a program's own manifest lives
    const HANDLE context = CreateActCtxA(&request);
    if (context == INVALID_HANDLE_VALUE) {
        return 2;
    }
    ULONG_PTR cookie = 0;
    if (!ActivateActCtx(context, &cookie)) {
        return 2;
    }
    const HMODULE controls = LoadLibraryA("comctl32.dll");
    char name[MAX_PATH] = {};
    if (controls == nullptr || GetModuleFileNameA(controls, name, MAX_PATH) == 0) {
        return 1;
    }
    std::string path = name;
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool version6 = path.ends_with("\\comctl32.dll") &&
                          path.find("microsoft.windows.common-controls_") != std::string::npos &&
                          path.find("_6.0.") != std::string::npos;
    return version6 ? 0 : 1;
}
