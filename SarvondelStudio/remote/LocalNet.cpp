#include "SarvondelStudio/remote/LocalNet.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace dorv {

LocalNet LocalNet::read() {
    LocalNet net;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return net;
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        net.addresses.insert(ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr));
        if ((entry->ifa_flags & IFF_BROADCAST) && entry->ifa_broadaddr && entry->ifa_broadaddr->sa_family == AF_INET)
            net.broadcasts.insert(ntohl(reinterpret_cast<const sockaddr_in *>(entry->ifa_broadaddr)->sin_addr.s_addr));
    }
    freeifaddrs(list);
    return net;
}

} // namespace dorv
