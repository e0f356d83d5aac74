#pragma once

namespace ZAzuvUdi {

// A certificate's place in its chain.
enum class DCSCertType : int { NotDetermined = 0, Root = 1, Intermediate = 2, Leaf = 3 };

// PEM: the whole "CERTIFICATE" text; PEMBody: only its Base64 lines, as KDMs embed them.
enum class DCSCertFormat : int { PEM = 1, PEMBody = 3 };

// Where a chain comes from: a file of concatenated PEM certificates, or an XML signature.
enum class DCSCertChainSourceFormat : int { PEMFile = 1, XMLSignature = 2 };

} // namespace ZAzuvUdi
