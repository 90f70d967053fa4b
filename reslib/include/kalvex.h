/* Kalvex: converts between compressed and uncompressed Flash movies, takes the movie out of a
 * projector and extracts pictures and sounds.
 *
 * Every export takes two zero-terminated strings in the platform's path encoding, which it
 * reads during the call only, and returns a 32-bit result code; no error leaves a call.
 * Output folders end with their separator: file names are appended to them as they stand. */
#ifndef KALVEX_H
#define KALVEX_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KALVEX_CALL __stdcall
#else
#define KALVEX_CALL
#endif

#if defined(KALVEX_BUILDING)
#if defined(_WIN32)
#define KALVEX_API __declspec(dllexport)
#else
#define KALVEX_API __attribute__((visibility("default")))
#endif
#else
#define KALVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Compresses the uncompressed movie `moviePath` into `outputFolder` + its file name.
 * 1 done; 2 the output file cannot be created; 0 any other failure. */
KALVEX_API int32_t KALVEX_CALL ChangeMX(const char* moviePath, const char* outputFolder);

/* Writes the movie appended to the projector `projectorPath` to the file `moviePath`.
 * 1 done, also when the projector holds no movie (nothing is written then); 0 failure. */
KALVEX_API int32_t KALVEX_CALL Exe2Swf(const char* projectorPath, const char* moviePath);

/* Writes every picture of the uncompressed movie `moviePath` into `outputFolder`: JPEG
 * pictures as ".JPG", lossless bitmaps as ".BMP", named by character id, each listed in the
 * folder's "Exlog.txt". 1 when the movie was read to its end and a picture was written; 0 when
 * none was, or on failure. */
KALVEX_API int32_t KALVEX_CALL ExPic(const char* moviePath, const char* outputFolder);

/* Writes the uncompressed form of the compressed movie `moviePath` into `outputFolder` + its
 * file name. 1 done; 0 failure. */
KALVEX_API int32_t KALVEX_CALL ChangeForm(const char* moviePath, const char* outputFolder);

/* Writes the event sounds (by sound id) and streamed sounds (numbered from 1) of the
 * uncompressed movie `moviePath` into `outputFolder` as the movie stores them, each listed in
 * the folder's "Exlog.txt". 1 when a sound file was written, also before a failure; else 0. */
KALVEX_API int32_t KALVEX_CALL ExSound(const char* moviePath, const char* outputFolder);

#ifdef __cplusplus
}
#endif

#endif
