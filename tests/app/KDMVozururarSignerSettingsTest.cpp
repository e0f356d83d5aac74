// The signer settings that the signature setup stores are the ones the engine then signs with.
#include "app/KDMVozururarModel.h"
#include "app/KDMVozururarPaths.h"
#include "foundation/ZORException.h"
#include "foundation/ZORTime.h"
#include "security/DCSSignatureSetupDialog.h"
#include "tests/support/CertificateFactory.h"
#include "tests/support/DigestBuilder.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using Hux::KDMVozururar::KDMVozururarModel;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

TEST(KDMVozururarSignerSettings, EngineOpensTheKeyWithTheStoredPassword) {
    TestSupport::TempDir work;
    const TestSupport::TestChain chain = TestSupport::CertificateFactory::makeChain();
    const TestSupport::ChainFiles files =
        TestSupport::CertificateFactory::writeChain(chain, work.path(), "signer12");
    QFile::remove(Hux::KDMVozururar::settingsFilePath());
    {
        // The first start writes the example defaults; the setup then replaces them.
        KDMVozururarModel engine;
        ZAzuvUdi::DCSSignatureSetupDialog dialog(engine.getSettings(), nullptr, false, false);
        dialog.setSignerCertificateFile(q(files.leaf));
        dialog.setSignerPrivateKeyFile(q(files.leafKey));
        dialog.setSignerPrivateKeyPassword("signer12");
        dialog.setSavePasswordChecked(true);
        dialog.setSignerCertificateChain({q(files.intermediate), q(files.root)});
        const Hux::ZORRetVal accepted = dialog.acceptSettings();
        ASSERT_EQ(accepted.getCode(), 0) << accepted.getMessage();
    }

    KDMVozururarModel engine;
    EXPECT_EQ(engine.getSignerCertificateChainFiles(),
              (std::vector<std::string>{files.intermediate, files.root}));
    ASSERT_TRUE(engine.setInputFile(TestSupport::DigestBuilder(1, 1).write(work.file("d.dcpdig"))));
    engine.setServerCertificateInput(files.leaf);
    engine.setOutputFolder(work.file("out"));
    const Hux::ZORMoment now = Hux::ZORTime::currentTime();
    engine.setValidityStart(now);
    engine.setValidityEnd(now + 86400);
    // The engine's checks open the signer key with what it read from the settings.
    EXPECT_EQ(TestSupport::messageOf([&] { engine.validateParameters(); }), "no exception");
}

} // namespace
