#pragma once
#include "platform/http/HttpResponse.h"
#include "platform/http/stages/ZlibCompressor.h"

namespace ow::http {

// A file region compressed piece by piece as the listener sends it: memory use stays at one
// piece, whatever the file's size.
class TCompressedFileStream : public IBodyStream {
public:
    TCompressedFileStream(TFileBody AFile, TContentCoding ACoding, int ALevel);
    // Throws EInOutError when the file cannot be read.
    bool Next(std::string& AOut) override;

private:
    TFileBody FFile;
    std::uint64_t FDone = 0;
    TZlibCompressor FCompressor;
    bool FFinished = false;
};

// Another stream's pieces compressed as they come.
class TCompressedStream : public IBodyStream {
public:
    TCompressedStream(std::unique_ptr<IBodyStream> AInner, TContentCoding ACoding, int ALevel);
    bool Next(std::string& AOut) override;

private:
    std::unique_ptr<IBodyStream> FInner;
    TZlibCompressor FCompressor;
    std::string FBuffer;
    bool FFinished = false;
};

} // namespace ow::http
