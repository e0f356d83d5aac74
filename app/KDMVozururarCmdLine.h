#pragma once

#include "foundation/ZORTime.h"

#include <QObject>
#include <QString>
#include <optional>
#include <ostream>
#include <string>

namespace Hux::KDMVozururar {

class KDMVozururarModel;

// Runs one generation without a window: options into the engine's parameters, notes about every value
// that falls back to the settings, then the engine's reports on standard output.
//
// Exit codes: 0 when every planned KDM was written (and after "-h" alone), 2 when the engine finished
// with any failure, 1 for usage errors and a missing or unusable input file.
//
// The options are read in two steps: readOptions takes the argument vector apart (and blanks the
// passwords in it) before anything else of the program exists, and refuses every value that is not
// whole and in range; run then hands the values to the engine.
class KDMVozururarCmdLine : public QObject {
    Q_OBJECT
public:
    // The values of one command line, each as given; unset ones fall back to the settings.
    struct Options {
        std::optional<std::string> digest, recipients, output, signerKey, signerPassword, ownPassword;
        std::string annotation;
        std::optional<std::string> startText, endText;
        ZORMoment start = 0;
        ZORMoment end = 0;
        int days = 0;
        std::string daysText;
        int channel = -1;
        bool interOp = false;
        bool smpte = false;
        bool showPassword = false;
        bool help = false;
        int counted = 0;
        // Set when the command line ends here: after "-h" alone or a usage error.
        std::optional<int> exitCode;
    };

    explicit KDMVozururarCmdLine(KDMVozururarModel* model);

    // Command-line mode: more than one argument, or any argument that is exactly "-h".
    static bool isCommandLine(int argc, char** argv);

    // Blanks the values of -m and -p in the argument vector, as readOptions does; for the window
    // mode, whose one argument may be "-mSECRET".
    static void blankPasswords(int argc, char** argv);
    // Usage errors go to errors, the help text to standard output.
    static Options readOptions(int argc, char** argv, std::ostream& errors);
    void run(const Options& options);
    static void usage();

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
    // "-i" gave no certificate: said after the run's report, whose warnings name what was not read.
    bool m_noRecipientGiven = false;
    // Neither "-d" nor anything else gave a key source that is there: the run's report says so, and
    // the run ends as a usage error does.
    bool m_keySourceMissing = false;
};

} // namespace Hux::KDMVozururar
