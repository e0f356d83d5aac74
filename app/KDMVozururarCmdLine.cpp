/*
 * Turns one command line into one KDM generation run and reports the result. readOptions walks the
 * argument vector with KDMVozururarOptionParser, blanks the values of -m and -p as it goes, and
 * refuses malformed numbers and times. run then lays the options over the model's settings, prints
 * a note for each value left to the settings, settles the validity period, calls announceRun and
 * emits generateKDM, which the constructor wires to the model's startGenerating. The model's
 * kdmGenerated and finished signals come back to the slots here. finished picks the exit code, and
 * onExit stores it in exitCode, so readOptions must come before run.
 */
#include "app/KDMVozururarCmdLine.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarOptionParser.h"
#include "app/KDMVozururarPaths.h"
#include "app/KDMVozururarStandardOutput.h"
#include "foundation/ZORException.h"
#include "foundation/ZORFile.h"
#include "foundation/ZORString.h"
#include "kdm/DCSApplicationConstants.h"

#include "security/DCSSecurityManager.h"

#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

namespace Hux::KDMVozururar {

namespace {

// Decimal digits only: "8x", "1e3", "+8" or " 8" are no number, and one too large for a day count is
// none either.
std::optional<long long> wholeNumber(const std::string& text) {
    // The 12-digit cap keeps the loop's value at most 999999999999, far inside long long, so the
    // loop needs no overflow check.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Example: "16" gives 1*10+6 = 16. Leading zeros pass, so "008" yields 8.
        value = value * 10 + (c - '0');
    }
    return value;
}

constexpr const char* s_strNoRecipientGiven =
    "No valid input server certificate found! Please check your parameter \"-i\".\n";
// Has two %s slots: the value first, then the option letter without its dash, in the order format
// passes a and b.
constexpr const char* s_strInvalidValue = "Invalid value \"%s\" for option -%s: ";
constexpr const char* s_strUnexpectedArgument =
    "Unexpected argument \"%s\": options were expected (\"-h\" lists them).\n";
constexpr const char* s_strTimeForm =
    "A time in the form \"YYYY-MM-DD[Thh[:mm[:ss]]]\" is expected, optionally with a zone after the time "
    "(\"Z\" or \"+01:00\").";
// Beyond what a KDM's time values reach from any start.
constexpr long long s_maxDays = 100000;

// The options after a stray word are never read, but their passwords still leave the argument vector.
void blankPasswordsFrom(int argc, char** argv, int index) {
    // What the parser reports on these passes is thrown away, because the stray word was already
    // reported.
    std::ostringstream ignored;
    // Each pass parses from index as if the word there were argv[0]. When the parser stops at a
    // further stray word, index moves to that word and a new pass starts there, so every segment
    // of the vector is scanned.
    while (index < argc) {
        // The word at index stands where the parser expects the program name, so it is passed over.
        KDMVozururarOptionParser rest(argc - index, argv + index, KDMVozururarCmdLine::s_strOptions, ignored);
        for (int option = rest.next(); option != -1; option = rest.next())
            if (option == 'm' || option == 'p')
                rest.blankArgument();
        // Example: with argc 6 and a stray word at index 3 followed by "-m s", the sub-parser sees
        // 3 words and reports 3, so index becomes 6 and the loop ends.
        index += rest.index();
    }
}

void line(const std::string& text) {
    std::cout << text << std::endl;
}

// Measures first with a null buffer, then writes into a string one byte larger for the terminator,
// and finally trims that byte off. Patterns with a single %s leave b unused.
std::string format(const char* pattern, const std::string& a, const std::string& b) {
    const int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// True only when a security manager exists and reports the user password as known. Any exception
// counts as not verified.
bool passwordVerifies(KDMVozururarModel* model) {
    // A key that does not fit its certificate is for the run to report, with its own message.
    try {
        return model->getSecurityManager() && model->getSecurityManager()->getUserPasswordKnown();
    } catch (const std::exception&) {
        return false;
    }
}

// A run that uses the own set decides from it as it reads it now, with its key and password, under its
// lock: another start or an import may be changing it. A holder that keeps it past the wait ends the
// program before the run.
void readOwnSet(KDMVozururarModel* model, const std::optional<std::string>& password) {
    // Without a security manager nothing is read. validateParameters later refuses a distribution
    // KDM run, because securitySetExists is false for a null manager.
    ZAzuvUdi::DCSSecurityManager* manager = model->getSecurityManager();
    if (!manager)
        return;
    // The -m password, or none when -m was absent, goes to reloadForUse. A non-zero code is passed
    // on through throwError with the call's own message.
    const ZORRetVal read = manager->reloadForUse(password);
    if (read.getCode() != 0)
        throwError(read.getMessage());
}

// A stop signal that the run did not see (it came after the run's last KDM) ends the report as a stop
// does: the abort line before the count line, or with a count of nothing after a run that ended before
// its KDMs.
std::string withAbortLine(std::string report) {
    // A report that already holds the abort line, at its start or at the start of any later line,
    // is returned unchanged, so the line is never doubled.
    const std::string abort = KDMVozururarModel::s_strAbortedByUser;
    if (report.rfind(abort, 0) == 0 || report.find("\n" + abort) != std::string::npos)
        return report;
    const std::string countLineEnd = KDMVozururarModel::s_strCountLineEnd;
    // A report whose end is not the count line's tail gets, on a new line, the abort text followed
    // by "0/0" and that tail.
    if (report.size() < countLineEnd.size() ||
        report.compare(report.size() - countLineEnd.size(), countLineEnd.size(), countLineEnd) != 0)
        return report + "\n" + abort + "0/0" + countLineEnd;
    // Otherwise the abort text goes at the start of the last line, found as the last newline
    // before the tail, or at position 0 when there is none. Example: "x\n3/3" plus the tail
    // becomes "x\n", then the abort text, then "3/3" and the tail.
    const std::size_t before = report.rfind('\n', report.size() - countLineEnd.size());
    report.insert(before == std::string::npos ? 0 : before + 1, abort);
    return report;
}

} // namespace

// The model's two report signals go to the slots here, and generateKDM goes to the model's
// startGenerating. exit goes to onExit, so every exit code passes through its stop check.
KDMVozururarCmdLine::KDMVozururarCmdLine(KDMVozururarModel* model) : model(model) {
    connect(model, &KDMVozururarModel::kdmGenerated, this, &KDMVozururarCmdLine::kdmGenerated);
    connect(model, &KDMVozururarModel::finished, this, &KDMVozururarCmdLine::finished);
    connect(this, &KDMVozururarCmdLine::generateKDM, model, &KDMVozururarModel::startGenerating);
    connect(this, &KDMVozururarCmdLine::exit, this, &KDMVozururarCmdLine::onExit);
}

// Each KDM report is printed as it arrives. A standard exception is printed in its place rather
// than leaving the slot.
void KDMVozururarCmdLine::kdmGenerated(QString text) {
    try {
        std::cout << text.toStdString() << std::endl;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

void KDMVozururarCmdLine::finished(QString text) {
    try {
        // Called before any part of the final report is written.
        KDMVozururarStandardOutput::beginReportEnd();
        // The stop flag is read once, so the report's abort line and the exit code below rest on
        // the same value.
        const bool stopped = KDMVozururarModel::stopSignalled();
        std::cout << (stopped ? withAbortLine(text.toStdString()) : text.toStdString()) << std::endl;
        if (m_noRecipientGiven)
            std::cout << s_strNoRecipientGiven << std::flush;
        // Exit 0 only when every KDM was written and no stop came. Otherwise the exit is 1 when
        // the key source was missing and no stop came, else 2, so a stopped run always ends with 2
        // here.
        if (model->lastRunWroteAll() && !stopped)
            emit exit(s_exitWroteAll);
        else
            emit exit(m_keySourceMissing && !stopped ? s_exitUsage : s_exitEngineFailure);
    } catch (const std::exception& e) {
        // Any exception while reporting prints its message and ends the run as a usage error, 1.
        std::cout << e.what() << std::endl;
        emit exit(s_exitUsage);
    }
}

void KDMVozururarCmdLine::blankPasswords(int argc, char** argv) {
    // Starting at 0 makes argv[0], the program name, the slot the parser passes over, as in a
    // normal parse.
    blankPasswordsFrom(argc, argv, 0);
}

bool KDMVozururarCmdLine::isCommandLine(int argc, char** argv) {
    // Two or more words after the program name always mean command-line mode; a single word does
    // so only when it is "-h". Example: "prog file.xml" has argc 2 and no "-h", so it returns
    // false.
    if (argc > 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h")
            return true;
    return false;
}

void KDMVozururarCmdLine::onExit(int code) {
    // Every report or message is out by now: a stop signal from here only ends the process. One that came
    // before still makes the run a stopped one.
    KDMVozururarModel::reportIsOut();
    // A run about to exit 0 that saw a stop signal exits 2 instead. Every other code is stored
    // unchanged.
    exitCode = code == s_exitWroteAll && KDMVozururarModel::stopSignalled() ? s_exitEngineFailure : code;
}

KDMVozururarCmdLine::Options KDMVozururarCmdLine::readOptions(int argc, char** argv, std::ostream& errors) {
    Options o;
    // Every option is still read after an error, so that no password stays in the argument vector.
    const auto refuse = [&o, &errors](char option, const std::string& value, const std::string& reason) {
        errors << format(s_strInvalidValue, ZORString::printableName(value), std::string(1, option)) << reason
               << "\n"
               << std::flush;
        o.exitCode = s_exitUsage;
    };
    // Returns whether the text parsed. Only out-of-range and skipped-local-time failures keep the
    // parser's own message; every other failure gets the expected-form text.
    const auto readTime = [&refuse](char option, const std::string& text, ZORMoment* moment) {
        const ZORRetVal parsed = KDMVozururarLocalTime::parse(text, moment);
        if (parsed.isError())
            refuse(option, text,
                   parsed.getCode() == KDMVozururarLocalTime::s_codeOutOfRange ||
                           parsed.getCode() == KDMVozururarLocalTime::s_codeNotLocalTime
                       ? parsed.getMessage()
                       : s_strTimeForm);
        return parsed.isOk();
    };

    KDMVozururarOptionParser options(argc, argv, s_strOptions, errors);
    bool helpShown = false;
    for (int option = options.next(); option != -1; option = options.next()) {
        const std::string& argument = options.argument();
        // -h, -n and -x are not counted. Example: "-h" alone leaves counted at 0 and so exits 0
        // after the help below; "-h -d x" counts 1 and goes on to a run.
        if (option != 'h' && option != 'n' && option != 'x')
            ++o.counted;
        switch (option) {
        case 'a':
            // An empty -a leaves annotation empty, and run sets the text only when it is
            // non-empty, so the settings' annotation stays.
            if (!argument.empty())
                o.annotation = argument;
            break;
        case 'c': {
            const std::optional<long long> n = wholeNumber(argument);
            // Example: "12" is accepted, while "7", "17" and "12a" are refused.
            if (n && *n >= 8 && *n <= 16)
                o.channel = static_cast<int>(*n);
            else
                refuse('c', argument, "A whole number from 8 to 16 is expected.");
            break;
        }
        case 'd':
            o.digest = argument;
            break;
        case 'e':
            // endText is set only when the time parsed, so a set endText always comes with a valid
            // end. The same holds for -s below.
            if (readTime('e', argument, &o.end))
                o.endText = argument;
            break;
        case 'h':
            o.help = true;
            // The help is printed only when no earlier option was refused.
            if (!o.exitCode)
                usage();
            break;
        case 'i':
            o.recipients = argument;
            break;
        case 'k':
            o.signerKey = argument;
            break;
        // These take no value and change nothing in Options. -l and -u still count toward counted.
        case 'l':
        case 'n':
        case 'x':
        case 'u':
            break;
        case 'm':
            o.ownPassword = argument;
            // The password is copied into Options first, and only then is its text in the argument
            // vector blanked.
            options.blankArgument();
            break;
        case 'o':
            o.output = argument;
            break;
        case 'p':
            o.signerPassword = argument;
            options.blankArgument();
            break;
        case 'r':
            o.smpte = true;
            break;
        case 's':
            if (readTime('s', argument, &o.start))
                o.startText = argument;
            break;
        case 't':
            o.interOp = true;
            break;
        case 'v': {
            const std::optional<long long> n = wholeNumber(argument);
            // The upper bound of s_maxDays, 100000, keeps the value within int before the cast.
            if (n && *n >= 1 && *n <= s_maxDays) {
                o.days = static_cast<int>(*n);
                o.daysText = argument;
            } else {
                refuse('v', argument,
                       "A whole number of days from 1 to " + std::to_string(s_maxDays) + " is expected.");
            }
            break;
        }
        case 'w':
            o.showPassword = true;
            break;
        // Any letter the switch does not handle lands here. Usage is printed once, however many
        // such options follow.
        default:
            errors << format("WARNING -> this option is not valid \"-%s %s\"\n",
                             std::string(1, static_cast<char>(option)), ZORString::printableName(argument))
                   << std::flush;
            if (!helpShown)
                usage();
            helpShown = true;
            o.exitCode = s_exitUsage;
            break;
        }
    }
    if (o.exitCode)
        return o;
    // A word where an option belongs would otherwise end the options and drop the rest unseen.
    if (options.index() < argc) {
        errors << format(s_strUnexpectedArgument, ZORString::printableName(argv[options.index()]), "")
               << std::flush;
        blankPasswordsFrom(argc, argv, options.index());
        o.exitCode = s_exitUsage;
        return o;
    }
    // With no counted option, "-h" exits 0 after the help it already printed. A line with only -n
    // or -x prints the help and exits 1.
    if (o.counted < 1) {
        if (!o.help)
            usage();
        o.exitCode = o.help ? s_exitWroteAll : s_exitUsage;
    }
    return o;
}

void KDMVozururarCmdLine::run(const Options& o) {
    // A -d that names a missing file, or a file of neither input kind, ends the run with 1 before
    // any setting is changed.
    if (o.digest && !model->setInputFile(*o.digest)) {
        std::cout << "No valid input file. Please choose a Digest file or a Distribution KDM!\n"
                  << std::flush;
        emit exit(s_exitUsage);
        return;
    }
    // A digest run does not use the set: its -m is of no use, and it does not wait for the set. A run that
    // waited for it goes on with the settings as they are now, before the options are laid over them.
    if (model->isInputDistributionKdm()) {
        readOwnSet(model, o.ownPassword);
        if (model->getSecurityManager() && model->getSecurityManager()->getLastReadingWaited())
            model->readSettingsAgain();
    }
    // Conformity, trust and forensic marking are reset before the options are applied. Conformity
    // is 0 unless -t or -r is given; trust TDL is always on; flags are 0 with channel -1 unless -c
    // is given.
    model->setConformityMode(0);
    model->setAssumeTrustTDL(true);
    model->setForensicMarkFlags(0, -1);
    if (o.channel >= 0)
        model->setForensicMarkFlags(4, o.channel);
    if (!o.annotation.empty())
        model->setAnnotationText(o.annotation);
    if (o.output)
        model->setOutputFolder(*o.output);
    // A digest run that has no output folder from the settings or from -o writes into the absolute
    // folder of the digest file.
    if (o.digest && model->getOutputFolder().empty() && !o.output)
        model->setOutputFolder(QFileInfo(QString::fromStdString(*o.digest)).absolutePath().toStdString());
    int certificatesFound = 0;
    // certificatesFound is the number of files listed from the -i path. A result of 0 leads to the
    // no-recipient note after the report.
    if (o.recipients)
        certificatesFound = model->setServerCertificateInput(*o.recipients);
    if (o.signerKey)
        model->setSignerPrivateKeyFile(*o.signerKey);
    if (o.signerPassword)
        model->setSignerPrivateKeyPassword(*o.signerPassword);
    // -t is applied after -r, so with both flags the mode is 1 until the check further down sets
    // it back to 0.
    if (o.smpte)
        model->setConformityMode(2);
    if (o.interOp)
        model->setConformityMode(1);
    if (o.showPassword)
        model->setShowPassword(true);

    const bool givenD = o.digest.has_value(), givenI = o.recipients.has_value(),
               givenO = o.output.has_value(), givenM = o.ownPassword.has_value();
    const bool givenS = o.startText.has_value(), givenE = o.endText.has_value();
    const int days = o.days;
    const int channel = o.channel;

    line("\nPLEASE NOTE: Unassigned command line arguments will be replaced by default values defined in "
         "settings "
         "file \"" +
         ZORString::printableName(settingsFilePath().toStdString()) + "\"\n.");

    // Printed only for a distribution KDM input whose user password is not known, and only when no
    // -m was given.
    if (model->isInputDistributionKdm() && !passwordVerifies(model) && !givenM)
        line("No password found for encrypting the private key file. Please use the parameter \"-m\".\n");

    // The period: what the options give, the rest from the settings; never a silent default.
    ZORMoment start = givenS ? o.start : model->getValidityStart();
    ZORMoment end = givenE ? o.end : model->getValidityEnd();
    // With both -s and -e given, the day count has nothing left to set and is ignored.
    if (days > 0 && givenS && givenE) {
        line("Caution: Parameter \"-v\" will be ignored since start and end dates were explicitly set.");
    } else if (days > 0) {
        if (!givenS && !givenE)
            start = ZORTime::currentTime();
        const ZORMoment from = givenE ? end : start;
        ZORMoment to = 0;
        // A shift that leaves the range of a moment is reported against the text of -v and ends
        // the run with 1.
        const ZORRetVal shifted = KDMVozururarLocalTime::addDays(from, givenE ? -days : days, &to);
        if (shifted.isError()) {
            std::cerr << format(s_strInvalidValue, o.daysText, "v") << shifted.getMessage() << "\n"
                      << std::flush;
            emit exit(s_exitUsage);
            return;
        }
        (givenE ? start : end) = to;
    }
    // Only a period the options touched is checked here, and the message names which side came
    // from the settings. A period taken wholly from the settings is left to validateParameters.
    if ((givenS || givenE) && end <= start) {
        std::string message;
        if (givenS && givenE)
            message = format(s_strInvalidValue, *o.endText, "e") +
                      "The end time is not after the start time of option -s (" +
                      ZORTime::toIsoTimeString(start) + ").";
        else if (givenE)
            message = format(s_strInvalidValue, *o.endText, "e") +
                      "The end time is not after the start time from the settings (" +
                      ZORTime::toIsoTimeString(start) + "); set \"-s\" or \"-v\" as well.";
        else
            message = format(s_strInvalidValue, *o.startText, "s") +
                      "The start time is not before the end time from the settings (" +
                      ZORTime::toIsoTimeString(end) + "); set \"-e\" or \"-v\" as well.";
        std::cerr << message << "\n" << std::flush;
        emit exit(s_exitUsage);
        return;
    }
    model->setValidityStart(start);
    model->setValidityEnd(end);

    // The start note appears only when -s was not given and no day count was given either, since a
    // day count fills in the start itself.
    if (!givenS && days < 1) {
        line("Caution: No valid start time was set. Check your parameter \"-s\". The default start time from "
             "the "
             "configuration file will be used!");
        line("Start time is: " + ZORTime::toIsoTimeString(model->getValidityStart()) + "\n");
    }
    if (!givenE && days < 1) {
        line("Caution: No valid end time was set. Check your parameter \"-e\". The default end time from the "
             "configuration file will be used!");
        line("End time is: " + ZORTime::toIsoTimeString(model->getValidityEnd()) + "\n");
    }

    if (o.interOp && o.smpte) {
        model->setConformityMode(0);
        line("Caution: Parameters \"-t\" and \"-r\" are mutually exclusive. InterOp or SMPTE mode will be "
             "auto-detected from the target server certificates!");
    } else if (model->isAssumeTrustTDL() && model->getConformityMode() == 1) {
        line("Caution: Parameters \"-t\" and \"-l\" are mutually exclusive. \"Assume Trust TDL\" is ignored "
             "for "
             "InterOp KDMs.");
    }
    // channel >= 1 holds whenever -c was accepted, because -c takes only 8 to 16.
    if (model->getConformityMode() == 1 && channel >= 1)
        line("Caution: Parameters \"-t\" and \"-c\" are mutually exclusive. Forensic marking options are "
             "ignored "
             "for InterOp KDMs.");

    // Set only when -i was given and listed no certificate. Without -i, the result of the default
    // folder is left to the run.
    m_noRecipientGiven = givenI && certificatesFound == 0;
    if (!givenI) {
        // The folder the run reads, also when the settings file could not take it.
        const std::vector<std::string> inputs = model->getServerCertificateInputs();
        line("Caution: The default server certificate input folder will be used. Use the parameter \"-i\" to "
             "set "
             "specific server certificates!\n");
        line("The default server certificate input folder is: " +
             ZORString::printableName(inputs.empty() ? std::string() : inputs.front()) + "\n");
    }
    if (!givenO) {
        line("Caution: The default KDM output folder will be used. Use the parameter \"-o\" to set a "
             "specific KDM "
             "output folder.");
        line("The default KDM output folder is: " + ZORString::printableName(model->getOutputFolder()) +
             "\n");
    }
    if (!givenD) {
        line("Caution: The default Digest/DistributionKDM Path will be used. Use the parameter \"-d\" to set "
             "a "
             "specific Digest/DistributionKDM.");
        line("The default Digest/DistributionKDM Path is: " +
             ZORString::printableName(model->getInputFile()) + "\n");
    }

    // Recorded before the run, so that finished can end a run without an existing input file with
    // 1 instead of 2.
    m_keySourceMissing = !Tools::ZORFile::fileExists(model->getInputFile());
    // From here a stop signal stops the run like Stop, however early it comes.
    model->announceRun();
    // announceRun above has cleared any earlier stop request before generation starts.
    emit generateKDM();
}

// Writes the help to standard output. The example for -s is the current time and the example for
// -e is two days later.
void KDMVozururarCmdLine::usage() {
    const std::string name = ZAzuvUdi::s_strApplicationTitle.toStdString();
    const std::string channelOption = "-c <ForensicMarkingAudioChannelNumber [8-16]> ";
    const ZORMoment now = ZORTime::currentTime();
    std::ostream& o = std::cout;
    o << "\n";
    // format fills in the application title and the -c fragment; the -d and -m synopses differ
    // only in their input and password options and in -u.
    o << format(
        "usage: %s -d <DigestFile> -i <ServerCertificatesInputFolder> -o <OutputFolder> -s "
        "<ValidityStartTime> -e <ValidityEndTime> -v <ValidityPeriodInDays> -k <SignerPrivateKeyFile> -p "
        "<SignerPrivateKeyFilePassword> -a <AnnotationText> %s[-t|-r] -w -n -l -h\n\n",
        name, channelOption);
    o << format(
        "usage: %s -d <DistributionKDMFile> -m <DistributionKdmPrivateKeyFilePassword> -i "
        "<ServerCertificatesInputFolder> -o <OutputFolder> -s <ValidityStartTime> -e <ValidityEndTime> -v "
        "<ValidityPeriodInDays> -k <SignerPrivateKeyFile> -p <SignerPrivateKeyFilePassword> -a "
        "<AnnotationText> %s[-t|-r] -w -n -l -h -u\n\n",
        name, channelOption);
    o << "-d       DCP Digest File or Distribution KDM file (*.dcpdig, *.xml).\n"
         "         The Digest / Distribution KDM file holds the encryption\n"
         "         keys for a specific DCP or composition thereof.\n"
         "         WARNING: DIGEST FILES HOLD THE KEYS TO DECRYPT DCPS AND SHALL\n"
         "         NOT BE DELIVERED TO A THEATER!\n";
    o << "-m       Password for the Server Certificate Private Key File,\n"
         "         which is required to decrypt Distribution KDMs.\n";
    o << "-u       Save the password for decrypting your Distribution KDMs.\n"
         "         Please consider that this is very unsafe.\n";
    o << "-i       Server Certificate Input Folder holding the server certificates for\n"
         "         which KDM(s) will be created.\n"
         "         Default Input folder is defined in settings file (see below).\n";
    o << "-o       Path to output folder where the KDMs will be stored after creation.\n"
         "         Default output folder is given in settings file (see below).\n";
    o << "-k       Private Key File of the signer, usually a triple DES (des-3)\n"
         "         encrypted private key file encoded in PEM-format. If this argument\n"
         "         is not given, the default key-file defined in the settings-file\n"
         "         (see below) will be used.\n";
    o << "-p       Password for the Signer Certificate Private Key File.\n"
         "         The default password is given in settings file (see below).\n";
    const std::string formatLine = "         Following format expected: \"YYYY-MM-DD[Thh[:mm[:ss]]]\"\n";
    const std::string exampleLine = "         (e.g. %s). Hours, minutes and seconds are optional.\n";
    o << "-s       Start Time (as local time) for the validity period of the KDM.\n"
      << formatLine << format(exampleLine.c_str(), ZORTime::toIsoTimeString(now), "");
    o << "-e       End Time (as local time) for the validity period of the KDM.\n"
      << formatLine << format(exampleLine.c_str(), ZORTime::toIsoTimeString(ZORTime::addDays(now, 2)), "");
    o << "-v       Validity period in days from now on (e.g. 2)\n"
         "         Default Validity Period is given in settings file (see below).\n";
    o << "-a       Annotation Text for the KDM. If no Annotation Text is given, the\n"
         "         Content Title of the Composition Playlist (CPL) is used.\n";
    o << "-t       Enforces \"INTEROP\" mode. NOTE: This setting is for backward\n"
         "         compatibility only and is not recommended.\n";
    o << "-r       Enforces \"SMPTE\" mode. NOTE: The parameters \"-t\" and \n"
         "         \"-r\" are mutually exclusive. It is recommended to omit \n"
         "         both switches in order to auto-detect the conformity based\n"
         "         on the targeted server certificates.\n";
    o << "-c       Audio channel number above which forensic marking (FM) shall be disabled.\n"
         "         Only values 8-16 are permitted. If this parameter is omitted,\n"
         "         FM will be enabled (default), if the input is a digest file and the flags\n"
         "         will be carried over, if the input is a DKDM.\n"
         "         NOTE: The parameters \"-t\" and \"-c\" are mutually exclusive.\n";
    o << "-l       Enable the \"Assume Trust TDL\" mode. NOTE: The parameters \"-t\" and \n"
         "         \"-l\" are mutually exclusive.\n";
    o << "-n       No pause after generation process (for automatic scripting purposes).\n";
    o << "-w       Shows signer password in plain text instead of hidden text.\n"
         "         (WARNING: This setting should only be used for debug purposes).\n";
    o << "-h       Shows this help text.\n";
    o << std::flush;
}

} // namespace Hux::KDMVozururar
