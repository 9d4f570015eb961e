// Prints the sentence of the package description and the AppStream
// metadata that names the formats read and written, made from the formats
// table the programs themselves use, so the text cannot drift from them.
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "io/Image.h"

namespace {

struct Named {
    const char* name;       // as people call the format
    const char* extension;  // the one that stands for it in the table
};

// The formats textures usually come in, in the order the text names them.
constexpr Named kUsual[] = {{"TGA", "tga"}, {"PNG", "png"}, {"TIFF", "tif"}, {"EXR", "exr"},  {"JPEG", "jpg"},
                            {"WebP", "webp"}, {"GIF", "gif"}, {"HDR", "hdr"}, {"PSD", "psd"}, {"DDS", "dds"}};

bool Holds(const std::vector<std::string>& list, const char* extension) {
    return std::find(list.begin(), list.end(), extension) != list.end();
}

std::string Listed(const std::vector<std::string>& names, const char* last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? std::string(" ") + last + " " : ", ") + names[i];
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> read = kelvane::io::ReadableExtensionList();
    const std::vector<std::string> written = kelvane::io::WritableExtensionList();
    std::vector<std::string> both, readOnly;
    for (const Named& f : kUsual) {
        if (!Holds(read, f.extension)) continue;
        (Holds(written, f.extension) ? both : readOnly).emplace_back(f.name);
    }
    both.emplace_back("bitmaps");
    std::string text = Listed(both, "and") + " are read and written";
    if (!readOnly.empty()) text += "; " + Listed(readOnly, "and") + (readOnly.size() == 1 ? " is" : " are") + " read only";
    text += ".";
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
