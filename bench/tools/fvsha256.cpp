// fvsha256 [--portable] FILE...: the project's SHA-256 of each file, printed
// as sha256sum prints it, for scripts/bench to time against sha256sum and
// openssl on the same file. Read as the install reads its package: in large
// pieces into one buffer, each hashed straight from there. --portable keeps
// to the portable engine where the processor has the SHA extensions.
// fvsha256 --engine: the name of the engine it uses here.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files/sha256.h"

int main(int argc, char** argv) {
    Sha256Engine engine = sha256FastestEngine();
    if (argc == 2 && std::strcmp(argv[1], "--engine") == 0) {
        std::puts(engine == Sha256Engine::ShaExtensions ? "sha-extensions" : "portable");
        return 0;
    }
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--portable") == 0) {
        engine = Sha256Engine::Portable;
        first = 2;
    }
    if (first >= argc) {
        std::fputs("usage: fvsha256 [--portable] FILE... | fvsha256 --engine\n", stderr);
        return 1;
    }
    std::vector<unsigned char> buffer(1 << 20);
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const int file = ::open(argv[i], O_RDONLY);
        if (file < 0) {
            std::fprintf(stderr, "fvsha256: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            continue;
        }
        Sha256 digest;
        sha256Begin(digest, engine);
        ssize_t got;
        while ((got = ::read(file, buffer.data(), buffer.size())) != 0) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            sha256Add(digest, buffer.data(), static_cast<std::size_t>(got));
        }
        if (got < 0) {
            std::fprintf(stderr, "fvsha256: %s: %s\n", argv[i], std::strerror(errno));
            status = 1;
            ::close(file);
            continue;
        }
        ::close(file);
        unsigned char out[Sha256DigestSize];
        sha256Finish(digest, out);
        char hex[Sha256HexSize];
        sha256Hex(out, hex);
        std::printf("%s  %s\n", hex, argv[i]);
    }
    return status;
}
