// The order of the build: check the stub and the output's place, collect and check the
// members, convert the information texts, lay out the header, then stream stub, header and
// records into the output.
#include "archive_builder.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/file_handle.h"
#include "depfile_writer.h"
#include "header_writer.h"
#include "info_text.h"
#include "member_list.h"
#include "ordered_work.h"
#include "output_file.h"
#include "base/pack_failure.h"
#include "pack_progress.h"
#include "pe/pe_image.h"
#include "record_writer.h"
#include "pe/stub_branding.h"
#include "pe/stub_check.h"

namespace {

const size_t COPY_BUFFER_SIZE = 64 * 1024;
const mode_t PERMISSION_BITS = 0777;

// Device and inode number together identify a file, so a hard link or another spelling of the same
// path still compares equal.
bool SameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The output replaces only a regular file, and never one the archive is made from; standard
// output takes the packed file only when it is no terminal.
void CheckOutputPath(const PackOptions& options) {
    // Standard output has no path to examine, so the terminal test is the only one made for it.
    if (options.outputPath == STANDARD_OUTPUT_NAME) {
        if (isatty(STDOUT_FILENO) == 1) {
            FailUsage("the output '-' is standard output, which is a terminal here; redirect "
                      "it to a file or a pipe");
        }
        return;
    }
    struct stat output;
    // Unlike stat, lstat does not follow a link, so a symbolic link at the output path is itself
    // judged and refused below as no regular file. When nothing stands there yet, the call fails
    // and there is nothing to protect.
    if (lstat(options.outputPath.c_str(), &output) != 0) {
        return;
    }
    if (!S_ISREG(output.st_mode)) {
        Fail("the output " + Quote(options.outputPath) +
             " exists and is not a regular file; it is left as it is");
    }
    struct stat other;
    // Here stat follows links, so a stub named through a symbolic link is still recognised as the
    // output's own file. A path that cannot be read is passed over.
    if (stat(options.stubPath.c_str(), &other) == 0 && SameFile(output, other)) {
        Fail("the output " + Quote(options.outputPath) + " is the stub itself");
    }
    for (const PackInput& input : options.inputs) {
        if (stat(input.path.c_str(), &other) == 0 && SameFile(output, other)) {
            Fail("the output " + Quote(options.outputPath) + " is the input " + Quote(input.path));
        }
    }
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
    // fread returns 0 both at the end of the file and on an error; only ferror tells a finished
    // copy from a broken one.
    if (std::ferror(stub.get())) {
        FailWithSystemError("cannot read the stub " + Quote(stubPath));
    }
    // CheckStub measured the size before the members were collected, which leaves time for the
    // file to change. A copy of another length would shift the header and every record behind it.
    if (copied != stubSize) {
        Fail("the stub " + Quote(stubPath) + " changed its size while it was being read");
    }
}

void WriteArchive(OutputFile* output, const PackOptions& options, int64_t stubSize,
                  const BrandedStub& branded, const std::vector<unsigned char>& header,
                  const std::vector<PackMember>& members, PackProgress* progress) {
    // BuildArchive fills branded only when branding was asked for; otherwise the stub is streamed
    // from its file.
    if (branded.bytes.empty()) {
        CopyStub(output->file, options.outputPath, options.stubPath, stubSize);
    } else {
        WriteAll(output->file, branded.bytes.data(), branded.bytes.size(), options.outputPath);
    }
    WriteAll(output->file, header.data(), header.size(), options.outputPath);
    // The members to compress are parsed in chunks on all cores and written in their order,
    // each record as its stream is made; the rest are copied by this thread in between, as a
    // thread would only wait for them.
    std::vector<std::unique_ptr<MemberPreparation>> work(members.size());
    std::vector<std::pair<size_t, size_t>> pieces;
    for (size_t index = 0; index < members.size(); ++index) {
        size_t count =
            CountPreparingPieces(members[index], options.compress, options.precompressed);
        if (count == 0) {
            continue;
        }
        work[index].reset(new MemberPreparation());
        StartPreparation(members[index], options.compress, options.precompressed,
                         work[index].get());
        // Pieces are listed in member order. With piece counts 0, 2 and 1 for members 0, 1 and 2,
        // the list becomes (1,0), (1,1), (2,0).
        for (size_t piece = 0; piece < count; ++piece) {
            pieces.emplace_back(index, piece);
        }
    }
    // Every member below this index has its record in the output. Both ways of writing a record
    // advance it through recordWritten, which also ends the loop in copyUpTo.
    size_t nextToWrite = 0;
    auto recordWritten = [&](size_t index) {
        AdvanceProgress(progress, index, members[index].displayName);
        nextToWrite = index + 1;
    };
    auto writeRecord = [&](size_t index, const RecordData& data) {
        MeasureMember(index);
        WriteMemberRecord(output->file, options.outputPath, members[index], data);
        recordWritten(index);
    };
    // Writes the members without pieces that stand before end. With nextToWrite at 1 and end at 3,
    // it writes 1 and 2; for a later piece of the same member it finds nothing to do.
    auto copyUpTo = [&](size_t end) {
        while (nextToWrite < end) {
            writeRecord(nextToWrite, PrepareRecordData(members[nextToWrite], false, false));
        }
    };
    // The first callback may run on several threads, so it touches only its own member's
    // preparation. The output file and nextToWrite belong to the second, which takes the pieces in
    // list order.
    RunInOrder(
        pieces.size(),
        [&](size_t index) {
            size_t member = pieces[index].first;
            MeasureMember(member);
            PreparePiece(members[member], options.precompressed, work[member].get(),
                         pieces[index].second);
        },
        [&](size_t index) {
            size_t member = pieces[index].first;
            // Must come before FinishPiece, which is given the output and may write to it; earlier
            // members' records have to be there first.
            copyUpTo(member);
            if (FinishPiece(members[member], work[member].get(), pieces[index].second, output->file,
                            options.outputPath)) {
                // When the record already went out piece by piece, only the progress is advanced;
                // writing it again would duplicate the member.
                if (work[member]->written) {
                    recordWritten(member);
                } else {
                    writeRecord(member, work[member]->data);
                }
                // Frees the prepared data as soon as the record is out, rather than holding it for
                // all members until the end.
                work[member].reset();
            }
        });
    // Writes the members behind the last one with pieces, or all of them when there were no
    // pieces.
    copyUpTo(members.size());
    // The image checksum of a rebuilt stub covers the whole file, the archive included.
    if (!branded.bytes.empty()) {
        StampImageChecksum(output->file, branded.checksumOffset, options.outputPath);
    }
}

// Sizes stand in member order, so the index given to AdvanceProgress fits this list.
std::vector<uint64_t> ListInputSizes(const std::vector<PackMember>& members) {
    std::vector<uint64_t> sizes;
    for (const PackMember& member : members) {
        sizes.push_back(member.size);
    }
    return sizes;
}

} // namespace

void BuildArchive(const PackOptions& options) {
    int64_t stubSize = CheckStub(options.stubPath);
    BrandedStub branded;
    if (HasBranding(options.branding)) {
        branded = BrandStub(options.branding, options.stubPath, options.codePage);
    }
    // Checked before the inputs are walked, so an unusable output fails early.
    CheckOutputPath(options);
    MemberRules rules;
    rules.codePage = options.codePage;
    rules.latestTime = options.latestTime;
    // Standard output is no file that an input folder could hold.
    bool toStandardOutput = options.outputPath == STANDARD_OUTPUT_NAME;
    rules.outputPath = toStandardOutput ? std::string() : options.outputPath;
    rules.excludes = options.excludes;
    rules.stripComponents = options.stripComponents;
    rules.excludeVcs = options.excludeVcs;
    std::vector<PackMember> members = CollectMembers(options.inputs, rules);
    // May change the members, so it has to run before the header is built from them.
    PrepareInformationTexts(options, &members);
    std::vector<unsigned char> header = BuildHeader(options, members);
    // Formed before the output is created, so a path the rule cannot hold stops the build with
    // nothing written.
    std::string dependencies =
        options.depfilePath.empty() ? std::string() : DescribeDependencies(options, members);
    struct stat stub;
    if (stat(options.stubPath.c_str(), &stub) != 0) {
        FailWithSystemError("cannot read the stub " + Quote(options.stubPath));
    }
    // The output takes the stub's permissions without its set-id and sticky bits: 04755 becomes
    // 0755.
    OutputFile output = CreateOutputFile(options.outputPath, stub.st_mode & PERMISSION_BITS);
    ProgressSettings settings;
    settings.quiet = options.quiet;
    settings.verbose = options.verbose;
    settings.forced = options.progress;
    settings.outputOnStdout = toStandardOutput;
    PackProgress progress;
    StartProgress(&progress, settings, ListInputSizes(members));
    try {
        WriteArchive(&output, options, stubSize, branded, header, members, &progress);
        FinishProgress(&progress, true);
        CommitOutputFile(&output);
    } catch (...) {
        // A commit that throws also arrives here, after FinishProgress has already run once.
        FinishProgress(&progress, false);
        DiscardOutputFile(&output);
        throw;
    }
    // Comes after the commit, so a failed build writes no dependency file.
    if (!options.depfilePath.empty()) {
        WriteDepfile(options.depfilePath, dependencies);
    }
}
