/*
 * Fixed URIs, structure ids and sizes of the KDM format, shared as compile-time constants so the
 * block writer, the reader and the conformity check agree on the names, the cipher block layout
 * and the Base64 line length.
 */
#pragma once

#include <array>
#include <cstddef>

// The fixed names of the KDM format that its writer, its reader and its conformity check share.
namespace ZAzuvUdi::DCSKDMFormat {

inline constexpr const char* s_nsEtm = "http://www.smpte-ra.org/schemas/430-3/2006/ETM";
inline constexpr const char* s_nsInterOp = "http://www.digicine.com/PROTO-ASDCP-KDM-20040311#";
inline constexpr const char* s_messageTypeSmpte = "http://www.smpte-ra.org/430-1/2006/KDM#kdm-key-type";
inline constexpr const char* s_oaepAlgorithm = "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p";
inline constexpr const char* s_c14nWithComments =
    "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
inline constexpr const char* s_rsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
inline constexpr const char* s_sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
inline constexpr const char* s_flagPictureDisable =
    "http://www.smpte-ra.org/430-1/2006/KDM#mrkflg-picture-disable";
inline constexpr const char* s_flagAudioDisable =
    "http://www.smpte-ra.org/430-1/2006/KDM#mrkflg-audio-disable";
inline constexpr const char* s_flagAudioDisableAbove =
    "http://www.dcimovies.com/430-1/2006/KDM#mrkflg-audio-disable-above-channel-";
inline constexpr const char* s_publicReference = "#ID_AuthenticatedPublic";
inline constexpr const char* s_privateReference = "#ID_AuthenticatedPrivate";

// The first 16 bytes of every plain cipher block; the reader compares them with the form the
// document declares.
inline constexpr std::array<unsigned char, 16> s_smpteStructureId = {
    0xf1, 0xdc, 0x12, 0x44, 0x60, 0x16, 0x9a, 0x0e, 0x85, 0xbc, 0x30, 0x06, 0x42, 0xf8, 0x66, 0xab};
inline constexpr std::array<unsigned char, 16> s_interOpStructureId = {
    0x01, 0x01, 0x00, 0x00, 0x97, 0x83, 0xaf, 0x89, 0xbc, 0x5a, 0xe7, 0xe9, 0x12, 0x3a, 0xbe, 0x52};
// 16 structure id + 20 thumbprint + 16 composition id + 4 key type + 16 key id + 2 * 25 time + 16
// key = 138; InterOp has no key type, giving 134.
inline constexpr std::size_t s_smpteBlockSize = 138;
inline constexpr std::size_t s_interOpBlockSize = 134;
// Bytes of one sealed block after Base64 decoding; the reader refuses any other length.
inline constexpr std::size_t s_encryptedBlockSize = 256;
// Characters of one time in the form YYYY-MM-DDThh:mm:ss+hh:mm.
inline constexpr std::size_t s_timeLength = 25;
// Characters per written Base64 line, and the most a SMPTE reader accepts.
inline constexpr int s_base64LineLength = 76;

} // namespace ZAzuvUdi::DCSKDMFormat
