// contactsheet: lays pictures out on one sheet, each labelled.
//
//   contactsheet [--columns N] OUT.png "LABEL=PICTURE.png"...
//
// A picture that cannot be read is left out with a note; the sheet is written
// when at least one picture could be read.

#include "tools/contactsheet/TContactSheet.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const Usage = "usage: contactsheet [--columns N] OUT.png \"LABEL=PICTURE.png\"...\n"
                          "  lays the pictures out on one sheet, each under its label\n";

} // namespace

int main(int argc, char** argv) {
    int columns = 3;
    int first = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    if (argc > 2 && std::string(argv[1]) == "--columns") {
        columns = std::atoi(argv[2]);
        first = 3;
    }
    if (argc - first < 2 || columns < 1) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // Fonts need a GUI application; no screen is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TContactSheet sheet(columns);
    int read = 0;
    for (int i = first + 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const qsizetype equals = arg.indexOf('=');
        const QString label = equals < 0 ? arg : arg.left(equals);
        const QString path = equals < 0 ? arg : arg.mid(equals + 1);
        QImage picture(path);
        if (picture.isNull()) {
            std::fprintf(stderr, "contactsheet: %s cannot be read; left out\n", qPrintable(path));
            continue;
        }
        sheet.Add(label, picture);
        ++read;
    }
    if (read == 0 || !sheet.Render().save(QString::fromLocal8Bit(argv[first]), "PNG")) {
        std::fprintf(stderr, "contactsheet: no sheet written to %s\n", argv[first]);
        return 1;
    }
    return 0;
}
