/// \file
/// CMSSessionToken: the scrambler that turns a session's plain token (date,
/// minute and id) into the printable cookie value and back, and the
/// process-local pseudo-random generator of its rotations and fillers.
/// Also used by the configuration to keep a session's scrambled password in
/// plain form in memory. No file access, no dependency beyond the C library;
/// single-threaded.
#ifndef CMSBASE_CMSSESSIONTOKEN_H
#define CMSBASE_CMSSESSIONTOKEN_H

constexpr int kTokenPlainSize = 256;      ///< plain area, the NUL included
constexpr int kTokenScrambledSize = 768;  ///< scrambled area, the NUL included
constexpr int kSessionRandomMax = 32767;  ///< the largest SessionRandom value

/// The scrambler's pseudo-random generator: range 0 to kSessionRandomMax, the
/// same sequence for the same seed in every process. It only varies how a
/// token is written, which anyone can undo, so it need not be unguessable;
/// session ids come from the system's random source (cmsbase/cmssession.h).
void SessionSeedRandom(unsigned seed);
/// The next value of the generator, 0 to kSessionRandomMax.
int SessionRandom();

/// Scrambles a plain text of at most 255 bytes (1 to 255) into printable
/// letters and digits, which URL encoding leaves as they are. Each plain byte
/// b becomes a group: r = random mod 3, x = b rotated left by r bits, then
/// \verbatim
///   lead   = kTokenLeadChars[r * 16 + (x & 0x0F)]   (its lowest bit is x's)
///   second = 'a' + (x >> 4)                          ('a' to 'p')
///   filler = any letter or digit, only when x's lowest bit is set.
/// \endverbatim
/// e.g. b = 0x32, r = 0: x = 0x32 -> "Dd" ; b = 0x31, r = 0: x = 0x31 -> "Cd" + filler.
class CMSSessionToken {
 public:
  CMSSessionToken();  ///< both areas zero-filled
  CMSSessionToken(const CMSSessionToken&) = delete;
  CMSSessionToken& operator=(const CMSSessionToken&) = delete;
  ~CMSSessionToken();  ///< wipes both areas

  /// @name Services
  ///@{

  /// Copies text (null: "") into the plain area: 0, or -30 (more than 255
  /// bytes; the area is left empty).
  [[nodiscard]] int SetPlain(const char* text);
  /// Copies text (null: "") into the scrambled area: 0, or -30 (more than 767
  /// bytes; the area is left empty).
  [[nodiscard]] int SetScrambled(const char* text);
  const char* GetPlain() const { return plain_; }          ///< the plain area
  const char* GetScrambled() const { return scrambled_; }  ///< the scrambled area
  /// The scrambled area itself, for decoding a cookie value in place.
  char* ScrambledArea() { return scrambled_; }

  /// Plain area -> scrambled area; reseeds the generator with the current time.
  void ScrambleToken();
  /// Scrambled area -> plain area: 0, or kTokenMalformed (-1) when the text
  /// is not one this scrambler makes (a character outside the ranges, a group
  /// cut short, a zero byte, more than 255 bytes); the plain area then holds
  /// the bytes decoded before the fault.
  [[nodiscard]] int UnscrambleToken();
  ///@}

 private:
  char plain_[kTokenPlainSize];
  char scrambled_[kTokenScrambledSize];
};

/// First characters of the scrambler's groups, indexed by r * 16 + low nibble.
/// Each character's lowest bit equals its index's lowest bit, so the decoder
/// knows from it whether a filler follows.
extern const char kTokenLeadChars[];

#endif
