// The codes of the movie tags that the readers and the command-line tools handle.
#pragma once

namespace lumigrab::swf::code {

// forEachTag tests for the literal code 0 when it stops, so this value and that test must agree.
inline constexpr int End = 0;
// TagWalk takes a code from the top ten bits of a 16-bit header, so every code listed here must
// stay below 1024.
inline constexpr int ShowFrame = 1;
inline constexpr int DefineShape = 2;
inline constexpr int PlaceObject = 4;
inline constexpr int RemoveObject = 5;
// Per the bitmap tests, this is the JPEG tag whose image relies on the shared JPEGTables data.
inline constexpr int DefineBits = 6;
inline constexpr int DefineButton = 7;
inline constexpr int JPEGTables = 8;
inline constexpr int SetBackgroundColor = 9;
inline constexpr int DefineFont = 10;
inline constexpr int DefineText = 11;
inline constexpr int DoAction = 12;
inline constexpr int DefineFontInfo = 13;
inline constexpr int DefineSound = 14;
// readStartSound reads this tag with a sound id, and StartSound2 reads it with a class name
// instead.
inline constexpr int StartSound = 15;
inline constexpr int SoundStreamHead = 18;
inline constexpr int SoundStreamBlock = 19;
// readLosslessBitmap reports withAlpha for DefineBitsLossless2 and not for this code.
inline constexpr int DefineBitsLossless = 20;
inline constexpr int DefineBitsJPEG2 = 21;
inline constexpr int DefineShape2 = 22;
inline constexpr int DefineButtonCxform = 23;
inline constexpr int PlaceObject2 = 26;
inline constexpr int RemoveObject2 = 28;
inline constexpr int DefineShape3 = 32;
inline constexpr int DefineText2 = 33;
inline constexpr int DefineButton2 = 34;
inline constexpr int DefineBitsJPEG3 = 35;
inline constexpr int DefineBitsLossless2 = 36;
inline constexpr int DefineEditText = 37;
inline constexpr int DefineSprite = 39;
inline constexpr int FrameLabel = 43;
inline constexpr int SoundStreamHead2 = 45;
inline constexpr int DefineMorphShape = 46;
inline constexpr int DefineFont2 = 48;
inline constexpr int ExportAssets = 56;
inline constexpr int DoInitAction = 59;
inline constexpr int DefineVideoStream = 60;
inline constexpr int VideoFrame = 61;
inline constexpr int DefineFontInfo2 = 62;
inline constexpr int PlaceObject3 = 70;
inline constexpr int DoABC = 72;
inline constexpr int SymbolClass = 76;
inline constexpr int DoABC2 = 82;
inline constexpr int DefineFont3 = 75;
inline constexpr int DefineShape4 = 83;
inline constexpr int DefineMorphShape2 = 84;
inline constexpr int DefineBinaryData = 87;
inline constexpr int StartSound2 = 89;
// readJpegBitmap reads a deblocking value and alpha bytes for this code, which DefineBitsJPEG3
// lacks.
inline constexpr int DefineBitsJPEG4 = 90;

}  // namespace lumigrab::swf::code
