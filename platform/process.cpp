/*
 * Limits what other processes can get from this one's memory, by the core limit and the dumpable
 * flag on Linux and by the process object's access list on Windows. It is best effort: a step that
 * fails is passed over silently and the program runs on.
 */
#include "platform/process.hpp"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <vector>
#elif defined(__linux__)
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace zarnu {

#ifdef _WIN32
namespace {

// The process object's access list: its own user may wait on it, ask what
// it is and end it, and nothing more (no PROCESS_VM_READ, no injecting).
void deny_memory_reads()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD size = 0;
    // This first call has no buffer and only reports the size needed; the second fills the buffer.
    // The SID taken from it points into `user`, which must therefore live until the list is built.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    const bool got = size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    std::vector<unsigned char> acl(aclSize);
    auto* list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                             sid))
        return;
    // The PROTECTED flag keeps inherited entries out, so the one entry built above is the whole
    // list.
    SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                    nullptr, nullptr, list, nullptr);
}

} // namespace

void harden_process()
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    deny_memory_reads();
}
#else
void harden_process()
{
#ifdef __linux__
    // The hard limit is zero too, so an unprivileged process cannot raise the soft one again.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}
#endif

} // namespace zarnu
