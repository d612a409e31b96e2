// The work an archiver of these files cannot avoid: read each file, compress
// it with raw deflate at level 6 in one deflate call, and write the streams
// out in one write. No headers, no CRC, no names. The benchmark times this
// whole process beside lumo --collect on the same file list.
//
//   deflate_limit LIST OUT
//
// LIST holds one path per line. Prints "files N in BYTES out BYTES".
// Links zlib directly: this is a measuring tool, not part of lumo.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the whole file into `buffer` (grown as needed, never cleared).
bool read_file(const std::string& path, std::unique_ptr<unsigned char[]>& buffer,
               std::size_t& capacity, std::size_t& size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        close(fd);
        return false;
    }
    std::size_t wanted = static_cast<std::size_t>(info.st_size);
    if (wanted > capacity) {
        buffer = std::make_unique_for_overwrite<unsigned char[]>(wanted);
        capacity = wanted;
    }
    size = 0;
    while (size < wanted) {
        ssize_t got = read(fd, buffer.get() + size, wanted - size);
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    close(fd);
    return size == wanted;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: deflate_limit LIST OUT\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    std::vector<std::string> paths;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty())
            paths.push_back(line);
    }

    std::unique_ptr<unsigned char[]> input, output;
    std::size_t input_capacity = 0, output_capacity = 0;
    std::string streams;
    unsigned long long bytes_in = 0;
    for (const std::string& path : paths) {
        std::size_t size = 0;
        if (!read_file(path, input, input_capacity, size)) {
            std::fprintf(stderr, "deflate_limit: cannot read %s\n", path.c_str());
            return 1;
        }
        bytes_in += size;
        z_stream stream{};
        if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return 1;
        const std::size_t bound = deflateBound(&stream, static_cast<uLong>(size));
        if (bound > output_capacity) {
            output = std::make_unique_for_overwrite<unsigned char[]>(bound);
            output_capacity = bound;
        }
        stream.next_in = input.get();
        stream.avail_in = static_cast<uInt>(size);
        stream.next_out = output.get();
        stream.avail_out = static_cast<uInt>(bound);
        int status = deflate(&stream, Z_FINISH);
        streams.append(reinterpret_cast<const char*>(output.get()), bound - stream.avail_out);
        deflateEnd(&stream);
        if (status != Z_STREAM_END) {
            std::fprintf(stderr, "deflate_limit: deflate did not finish %s\n", path.c_str());
            return 1;
        }
    }

    int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    std::size_t done = 0;
    while (done < streams.size()) {
        ssize_t n = write(fd, streams.data() + done, streams.size() - done);
        if (n <= 0)
            return 1;
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0)
        return 1;
    std::printf("files %zu in %llu out %zu\n", paths.size(), bytes_in, streams.size());
    return 0;
}
