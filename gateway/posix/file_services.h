// POSIX forms of the Windows file services; included by win_services.h only.
#ifndef VANTREL_POSIX_FILE_SERVICES_H
#define VANTREL_POSIX_FILE_SERVICES_H

#endif
