# Decoded-audio cache and analysis.
target_sources(pelmoran_audio PRIVATE audio_cache.cpp audio_analysis.cpp)
