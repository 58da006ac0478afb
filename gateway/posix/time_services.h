// POSIX forms of the Windows time services; included by win_services.h only.
#ifndef VANTREL_POSIX_TIME_SERVICES_H
#define VANTREL_POSIX_TIME_SERVICES_H

#endif
