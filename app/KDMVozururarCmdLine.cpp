#include "app/KDMVozururarCmdLine.h"

#include "app/KDMVozururarLocalTime.h"
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarOptionParser.h"
#include "app/KDMVozururarPaths.h"
#include "kdm/DCSApplicationConstants.h"

#include "security/DCSSecurityManager.h"

#include <QFileInfo>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace Hux::KDMVozururar {

namespace {

// atoi's reading ("8x" is 8), without its overflow.
int toInt(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
}

void line(const std::string& text) {
    std::cout << text << std::endl;
}

std::string format(const char* pattern, const std::string& a, const std::string& b) {
    const int size = std::snprintf(nullptr, 0, pattern, a.c_str(), b.c_str());
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), pattern, a.c_str(), b.c_str());
    text.resize(static_cast<std::size_t>(size));
    return text;
}

bool passwordVerifies(KDMVozururarModel* model) {
    return model->getSecurityManager() && model->getSecurityManager()->verifyUserPassword();
}

void giveOwnKeyPassword(KDMVozururarModel* model, const std::string& password) {
    if (model->getSecurityManager())
        model->getSecurityManager()->setUserPassword(password, false);
}

} // namespace

KDMVozururarCmdLine::KDMVozururarCmdLine(KDMVozururarModel* model) : model(model) {
    connect(model, &KDMVozururarModel::kdmGenerated, this, &KDMVozururarCmdLine::kdmGenerated);
    connect(model, &KDMVozururarModel::finished, this, &KDMVozururarCmdLine::finished);
    connect(this, &KDMVozururarCmdLine::generateKDM, model, &KDMVozururarModel::startGenerating);
    connect(this, &KDMVozururarCmdLine::exit, this, &KDMVozururarCmdLine::onExit);
}

void KDMVozururarCmdLine::kdmGenerated(QString text) {
    try {
        std::cout << text.toStdString() << std::endl;
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
    }
}

void KDMVozururarCmdLine::finished(QString text) {
    try {
        std::cout << text.toStdString() << std::endl;
        emit exit(model->lastRunWroteAll() ? s_exitWroteAll : s_exitEngineFailure);
    } catch (const std::exception& e) {
        std::cout << e.what() << std::endl;
        emit exit(s_exitUsage);
    }
}

bool KDMVozururarCmdLine::isCommandLine(int argc, char** argv) {
    if (argc > 2)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h")
            return true;
    return false;
}

void KDMVozururarCmdLine::onExit(int code) {
    exitCode = code;
}

void KDMVozururarCmdLine::run(int argc, char** argv) {
    model->setConformityMode(0);
    model->setAssumeTrustTDL(true);
    model->setForensicMarkFlags(0, -1);

    int counted = 0;
    bool givenD = false, givenS = false, givenE = false, givenI = false, givenO = false, givenM = false;
    bool givenT = false, givenR = false, givenH = false;
    int days = 0;
    int channel = -1;
    int certificatesFound = 0;

    const auto readTime = [](const std::string& text, const char* warning, ZORMoment* moment) {
        const ZORRetVal parsed = KDMVozururarLocalTime::parse(text, moment);
        if (parsed.isOk())
            return true;
        if (parsed.getCode() == KDMVozururarLocalTime::s_codeOutOfRange)
            line(parsed.getMessage());
        line(warning);
        return false;
    };

    KDMVozururarOptionParser options(argc, argv, s_strOptions, std::cerr);
    for (int option = options.next(); option != -1; option = options.next()) {
        const std::string& argument = options.argument();
        if (option != 'h' && option != 'n' && option != 'x')
            ++counted;
        switch (option) {
        case 'a':
            if (!argument.empty())
                model->setAnnotationText(argument);
            break;
        case 'c': {
            const int n = toInt(argument);
            if (n >= 8 && n <= 16) {
                model->setForensicMarkFlags(4, n);
                channel = n;
            } else {
                line("Warning: Audio channel number above which forensic marking is disabled is not between "
                     "8 and "
                     "16. It will be ignored!");
            }
            break;
        }
        case 'd':
            givenD = true;
            if (!model->setInputFile(argument)) {
                std::cout << "No valid input file. Please choose a Digest file or a Distribution KDM!\n"
                          << std::flush;
                emit exit(s_exitUsage);
                return;
            }
            if (model->getOutputFolder().empty())
                model->setOutputFolder(
                    QFileInfo(QString::fromStdString(argument)).absolutePath().toStdString());
            break;
        case 'e': {
            ZORMoment end = 0;
            if (readTime(argument, "Warning: Invalid end time. The default end time will be used!", &end)) {
                givenE = true;
                model->setValidityEnd(end);
            }
            break;
        }
        case 'h':
            givenH = true;
            usage();
            break;
        case 'i':
            givenI = true;
            certificatesFound = model->setServerCertificateInput(argument);
            break;
        case 'k':
            model->setSignerPrivateKeyFile(argument);
            break;
        case 'l':
            model->setAssumeTrustTDL(true);
            break;
        case 'm':
            givenM = true;
            giveOwnKeyPassword(model, argument);
            options.blankArgument();
            break;
        case 'n':
        case 'x':
        case 'u':
            break;
        case 'o':
            givenO = true;
            model->setOutputFolder(argument);
            break;
        case 'p':
            model->setSignerPrivateKeyPassword(argument);
            options.blankArgument();
            break;
        case 'r':
            givenR = true;
            model->setConformityMode(2);
            break;
        case 's': {
            ZORMoment start = 0;
            if (readTime(argument, "Warning: Invalid start time. The default start time will be used!",
                         &start)) {
                givenS = true;
                model->setValidityStart(start);
            }
            break;
        }
        case 't':
            givenT = true;
            model->setConformityMode(1);
            break;
        case 'v': {
            const int n = toInt(argument);
            if (n < 1)
                line("Warning: Invalid number of days. The default end time will be used!");
            else
                days = n;
            break;
        }
        case 'w':
            model->setShowPassword(true);
            break;
        default:
            std::cerr << format("WARNING -> this option is not valid \"-%s %s\"\n",
                                std::string(1, static_cast<char>(option)), argument)
                      << std::flush;
            usage();
            emit exit(s_exitUsage);
            return;
        }
    }

    if (counted < 1) {
        if (givenH) {
            emit exit(s_exitWroteAll);
        } else {
            usage();
            emit exit(s_exitUsage);
        }
        return;
    }

    line("\nPLEASE NOTE: Unassigned command line arguments will be replaced by default values defined in "
         "settings "
         "file \"" +
         settingsFilePath().toStdString() + "\"\n.");

    if (model->isInputDistributionKdm() && !passwordVerifies(model) && !givenM)
        line("No password found for encrypting the private key file. Please use the parameter \"-m\".\n");

    const auto shift = [](ZORMoment from, int n, ZORMoment* to) {
        const ZORRetVal result = KDMVozururarLocalTime::addDays(from, n, to);
        if (result.isError())
            line(result.getMessage());
        return result.isOk();
    };
    if (days > 0) {
        ZORMoment moment = 0;
        if (!givenS && !givenE) {
            const ZORMoment now = ZORTime::currentTime();
            if (shift(now, days, &moment)) {
                model->setValidityStart(now);
                model->setValidityEnd(moment);
            }
        } else if (givenE && !givenS) {
            if (shift(model->getValidityEnd(), -days, &moment))
                model->setValidityStart(moment);
        } else if (givenS && !givenE) {
            if (shift(model->getValidityStart(), days, &moment))
                model->setValidityEnd(moment);
        } else {
            line("Caution: Parameter \"-v\" will be ignored since start and end dates were explicitly set.");
        }
    }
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

    if (givenT && givenR) {
        model->setConformityMode(0);
        line("Caution: Parameters \"-t\" and \"-r\" are mutually exclusive. InterOp or SMPTE mode will be "
             "auto-detected from the target server certificates!");
    } else if (model->isAssumeTrustTDL() && model->getConformityMode() == 1) {
        line("Caution: Parameters \"-t\" and \"-l\" are mutually exclusive. \"Assume Trust TDL\" is ignored "
             "for "
             "InterOp KDMs.");
    }
    if (model->getConformityMode() == 1 && channel >= 1)
        line("Caution: Parameters \"-t\" and \"-c\" are mutually exclusive. Forensic marking options are "
             "ignored "
             "for InterOp KDMs.");

    if (givenI && certificatesFound == 0) {
        std::cout << "No valid input server certificate found! Please check your parameter \"-i\".\n"
                  << std::flush;
    } else if (!givenI) {
        line("Caution: The default server certificate input folder will be used. Use the parameter \"-i\" to "
             "set "
             "specific server certificates!\n");
        line("The default server certificate input folder is: " +
             model->getDefaultServerCertificatesFolder() + "\n");
    }
    if (!givenO) {
        line("Caution: The default KDM output folder will be used. Use the parameter \"-o\" to set a "
             "specific KDM "
             "output folder.");
        line("The default KDM output folder is: " + model->getOutputFolder() + "\n");
    }
    if (!givenD) {
        line("Caution: The default Digest/DistributionKDM Path will be used. Use the parameter \"-d\" to set "
             "a "
             "specific Digest/DistributionKDM.");
        line("The default Digest/DistributionKDM Path is: " + model->getInputFile() + "\n");
    }

    emit generateKDM();
}

void KDMVozururarCmdLine::usage() const {
    const std::string name = ZAzuvUdi::s_strApplicationTitle.toStdString();
    const std::string channelOption = "-c <ForensicMarkingAudioChannelNumber [8-16]> ";
    const ZORMoment now = ZORTime::currentTime();
    std::ostream& o = std::cout;
    o << "\n";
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
