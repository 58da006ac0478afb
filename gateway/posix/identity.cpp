// The identity of a file on POSIX hosts: its device and inode.
#include "posix_internal.h"

#include <sys/stat.h>

bool QueryFileIdentity(LPCWSTR name, bool followLinks, FileIdentity* identity)
{
    char path[PATH_MAX];
    if (!NameToPath(name, path))
        return false;
    struct stat st;
    if ((followLinks ? StatPath(path, &st) : StatLink(path, &st)) != 0)
        return false;
    identity->volume = (unsigned long long)st.st_dev;
    identity->index = (unsigned long long)st.st_ino;
    identity->links = (unsigned long)st.st_nlink;
    return true;
}
