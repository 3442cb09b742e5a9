// The order of the build: check the stub, collect and check the members, lay out the
// header, then stream stub, header and records into the output.
#include "archive_builder.h"

#include <sys/stat.h>
#include <vector>

#include "file_handle.h"
#include "header_writer.h"
#include "member_list.h"
#include "ordered_work.h"
#include "output_file.h"
#include "pack_failure.h"
#include "record_writer.h"

namespace {

// The stub names its own size, and so the archive's offset, in five decimal digits.
const int64_t MAX_STUB_SIZE = 99999;
const size_t COPY_BUFFER_SIZE = 64 * 1024;
const mode_t PERMISSION_BITS = 0777;

struct stat CheckStub(const std::string& path) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0) {
        FailWithSystemError("cannot read the stub " + Quote(path));
    }
    if (!S_ISREG(status.st_mode)) {
        Fail("the stub " + Quote(path) + " is not a regular file");
    }
    if (status.st_size > MAX_STUB_SIZE) {
        Fail("the stub " + Quote(path) + " is " + std::to_string(status.st_size) +
             " bytes long; a stub holds its size in five digits, so at most 99999");
    }
    return status;
}

void WriteAll(FILE* output, const unsigned char* bytes, size_t count,
              const std::string& outputName) {
    if (std::fwrite(bytes, 1, count, output) != count) {
        FailWithSystemError("cannot write " + Quote(outputName));
    }
}

// Copies the whole stub; the archive must start exactly at the stub's size.
void CopyStub(FILE* output, const std::string& outputName, const std::string& stubPath,
              int64_t stubSize) {
    FileHandle stub = OpenForReading(stubPath);
    std::vector<unsigned char> chunk(COPY_BUFFER_SIZE);
    int64_t copied = 0;
    size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), stub.get())) > 0) {
        WriteAll(output, chunk.data(), got, outputName);
        copied += (int64_t)got;
    }
    if (std::ferror(stub.get())) {
        FailWithSystemError("cannot read the stub " + Quote(stubPath));
    }
    if (copied != stubSize) {
        Fail("the stub " + Quote(stubPath) + " changed its size while it was being read");
    }
}

void WriteArchive(OutputFile* output, const PackOptions& options, int64_t stubSize,
                  const std::vector<unsigned char>& header,
                  const std::vector<PackMember>& members) {
    CopyStub(output->file, options.outputPath, options.stubPath, stubSize);
    WriteAll(output->file, header.data(), header.size(), options.outputPath);
    // Members are compressed on all cores and written in their order.
    std::vector<RecordData> prepared(members.size());
    RunInOrder(
        members.size(),
        [&](size_t index) {
            prepared[index] =
                PrepareRecordData(members[index], options.compress, options.precompressed);
        },
        [&](size_t index) {
            WriteMemberRecord(output->file, options.outputPath, members[index], prepared[index]);
            prepared[index] = RecordData();
        });
}

} // namespace

void BuildArchive(const PackOptions& options) {
    struct stat stub = CheckStub(options.stubPath);
    std::vector<PackMember> members = CollectMembers(options.inputs);
    std::vector<unsigned char> header = BuildHeader(options, members);
    OutputFile output = CreateOutputFile(options.outputPath, stub.st_mode & PERMISSION_BITS);
    try {
        WriteArchive(&output, options, (int64_t)stub.st_size, header, members);
        CommitOutputFile(&output);
    } catch (...) {
        DiscardOutputFile(&output);
        throw;
    }
}
