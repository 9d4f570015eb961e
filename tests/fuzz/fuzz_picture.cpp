// Arbitrary bytes as a picture file: our reader, then the load into a fresh
// state when it gives a picture; and the rows the reader is told as it decodes.

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tests/fuzz/FuzzMain.h"
#include "tests/fuzz/PictureCheck.h"
#include "tests/fuzz/RowsCheck.h"

namespace {

// The image readers warn about every broken file; thousands per second only hide the fuzzer's own output.
void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qInstallMessageHandler(Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir scratch;
    if (!scratch.isValid()) std::abort();
    kelvane::fuzz::Require(kelvane::fuzz::CheckPictureBytes({reinterpret_cast<const char*>(data), size},
                                                             scratch.filePath("input.bmp")));
    kelvane::fuzz::Require(kelvane::fuzz::CheckRowsTold(scratch.filePath("input.bmp")));
    return 0;
}
