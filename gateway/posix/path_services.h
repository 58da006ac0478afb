// POSIX forms of the Windows path services; included by win_services.h only.
#ifndef VANTREL_POSIX_PATH_SERVICES_H
#define VANTREL_POSIX_PATH_SERVICES_H

#endif
