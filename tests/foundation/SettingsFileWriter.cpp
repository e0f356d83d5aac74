// Another process that writes the same settings file as a test, through ZORSettingsFile.
//   settings_file_writer <file> <key prefix> <count>
// sets "<prefix><i>" to "value <i>" for i from 0, one write each, and prints "written <key>" or
// "failed <key>: <why>" for every write.
#include "foundation/ZORSettingsFile.h"

#include <QCoreApplication>
#include <QSettings>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::cerr << "usage: settings_file_writer <file> <key prefix> <count>\n";
        return 2;
    }
    QSettings settings(QString::fromLocal8Bit(argv[1]), QSettings::IniFormat);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        const QString key = prefix + QString::number(i);
        const Hux::ZORRetVal written =
            Hux::Tools::ZORSettingsFile::setValue(settings, key, QStringLiteral("value %1").arg(i));
        if (written.isOk())
            std::cout << "written " << key.toStdString() << std::endl;
        else
            std::cout << "failed " << key.toStdString() << ": " << written.getMessage() << std::endl;
    }
    return 0;
}
