// Preloaded into the reference peers' Node process by webrtc_connect_bench. The reference
// library skips loopback adapters (its default network-ignore mask, by the interface's
// loopback flag and by the name "lo") and offers no option to change that. Here the only
// interface it sees is 127.0.0.1 under another name without that flag, and no socket of
// the process can reach, bind or send to an address outside 127.0.0.0/8.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>

static int outside(const struct sockaddr* a) {
  if (!a) return 0;
  if (a->sa_family == AF_INET) {
    unsigned ip = ntohl(((const struct sockaddr_in*)a)->sin_addr.s_addr);
    return ip != 0 && (ip >> 24) != 127;
  }
  return a->sa_family == AF_INET6;
}

struct lo_ifaddrs {
  struct ifaddrs ifa;
  struct sockaddr_in addr, mask;
  char name[8];
};

int getifaddrs(struct ifaddrs** out) {
  struct lo_ifaddrs* e = calloc(1, sizeof *e);
  if (!e) return -1;
  strcpy(e->name, "zlo0");
  e->addr.sin_family = AF_INET;
  e->addr.sin_addr.s_addr = htonl(0x7f000001);
  e->mask.sin_family = AF_INET;
  e->mask.sin_addr.s_addr = htonl(0xff000000);
  e->ifa.ifa_name = e->name;
  e->ifa.ifa_flags = IFF_UP | IFF_RUNNING;
  e->ifa.ifa_addr = (struct sockaddr*)&e->addr;
  e->ifa.ifa_netmask = (struct sockaddr*)&e->mask;
  *out = &e->ifa;
  return 0;
}

void freeifaddrs(struct ifaddrs* ifa) { free(ifa); }

#define GUARD(name, ret, params, args, addr)                  \
  ret name params {                                           \
    static ret(*real) params;                                 \
    if (!real) real = (ret(*) params)dlsym(RTLD_NEXT, #name); \
    if (outside(addr)) {                                      \
      errno = ENETUNREACH;                                    \
      return -1;                                              \
    }                                                         \
    return real args;                                         \
  }

GUARD(connect, int, (int fd, const struct sockaddr* a, socklen_t l), (fd, a, l), a)
GUARD(bind, int, (int fd, const struct sockaddr* a, socklen_t l), (fd, a, l), a)
GUARD(sendto, ssize_t, (int fd, const void* b, size_t n, int f, const struct sockaddr* a, socklen_t l),
      (fd, b, n, f, a, l), a)
GUARD(sendmsg, ssize_t, (int fd, const struct msghdr* m, int f), (fd, m, f),
      (const struct sockaddr*)(m ? m->msg_name : NULL))
