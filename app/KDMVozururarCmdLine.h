#pragma once

#include <QObject>
#include <QString>
#include <string>

namespace Hux::KDMVozururar {

class KDMVozururarModel;

// Runs one generation without a window: options into the engine's parameters, notes about every value
// that falls back to the settings, then the engine's reports on standard output.
//
// Exit codes: 0 when every planned KDM was written (and after "-h" alone), 2 when the engine finished
// with any failure, 1 for usage errors and an unusable input file.
class KDMVozururarCmdLine : public QObject {
    Q_OBJECT
public:
    explicit KDMVozururarCmdLine(KDMVozururarModel* model);

    // Command-line mode: more than one argument, or any argument that is exactly "-h".
    static bool isCommandLine(int argc, char** argv);

    void run(int argc, char** argv);
    void usage() const;

    int exitCode = 0;

    static constexpr const char* s_strOptions = "m:d:i:o:s:e:v:k:p:a:c:tlnwhxur";
    static constexpr int s_exitWroteAll = 0;
    static constexpr int s_exitUsage = 1;
    static constexpr int s_exitEngineFailure = 2;

signals:
    void generateKDM();
    void exit(int code);

public slots:
    void kdmGenerated(QString text);
    void finished(QString text);
    void onExit(int code);

private:
    KDMVozururarModel* model;
    std::string m_programName;
};

} // namespace Hux::KDMVozururar
