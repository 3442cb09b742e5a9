// The Authenticode signature of a packed file: the certificate table that the security
// directory of the stub's PE headers names, appended behind the archive by a signing tool.
// A signature is made over the file as it stands, so the archive must still end exactly
// where the table begins and the table must end the file: otherwise the file was cut or grown
// after it was signed, and the signature's presence would hide it.
#pragma once

#include <cstdint>
#include <string>

#include "packed_archive.h"

struct SignatureFacts {
    // The security directory names a certificate table.
    bool present = false;
    // Where the table begins (a file offset) and its length, as the directory gives them.
    uint64_t offset = 0;
    uint64_t size = 0;
    // The first certificate's type: PKCS #7 signed data, the Authenticode form.
    bool authenticode = false;
};

// The certificate table that the packed file's PE headers name.
SignatureFacts ReadSignature(const PackedArchive& archive);
// Empty when the file carries no signature, or its table begins where the whole archive ends
// and ends the file; else why not, as the end of a message about the file.
std::string FindSignatureMisplacement(const PackedArchive& archive, const SignatureFacts& facts);
// "none", or the table's kind, size and place ("Authenticode, 2360 bytes at byte 31232,
// right behind the archive, at the end of the file"), for list and verify.
std::string DescribeSignature(const PackedArchive& archive, const SignatureFacts& facts);
// The same as a JSON value: null, or an object of the facts.
std::string DescribeSignatureJson(const PackedArchive& archive, const SignatureFacts& facts);
