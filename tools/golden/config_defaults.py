#!/usr/bin/env python3
"""Эталон config.json первого запуска: таблица ключей по умолчанию, записанная
так же, как программа пишет файл (отступ 2, кириллица как есть)."""
import json
import sys

PROMPT = ("Привет! Это текст с правильной пунктуацией. Где вопрос — там вопросительный знак, "
          "верно? Где восклицание — восклицательный!")

DEFAULTS = [
    ("model", "auto"), ("device", "auto"), ("language", "ru"),
    ("hotkey_record", "windows+alt"), ("hotkey_speak", "windows+ctrl"),
    ("hotkey_screenshot", "windows+space"), ("hotkey_screentranslate", "windows+shift+space"),
    ("hotkey_translate", "ctrl+alt+t"), ("hotkey_window", "alt+1"),
    ("lang_mine", "rus_Cyrl"), ("lang_theirs", "eng_Latn"), ("translate_to", "rus_Cyrl"),
    ("translate_action", "paste_and_speak"), ("speak_translation", True),
    ("voice", "ru-RU-DmitryNeural"), ("rate", "+20%"), ("tts_engine", "auto"),
    ("local_voice", "irina"), ("golos_oksana", True), ("oksana_golos", "ru_oksana"),
    ("razmer_okon", 0), ("cel_bukvy_mm", 4.6), ("beep", True), ("beep_volume", 0.18),
    ("paste", True), ("keep_in_clipboard", True), ("trailing_space", True),
    ("auto_period", True), ("paste_warn", True), ("voice_commands", True),
    ("conversation_enabled", False), ("tg_vklyuchen", False), ("tg_api_id", ""),
    ("tg_api_hash", ""), ("tg_telefon", ""), ("tg_rezhim", "lichnye"), ("tg_spisok", []),
    ("tg_govorit_kto", True), ("tg_chitat_srazu", True), ("tg_perevod_vsegda", True),
    ("svoi_komandy", {}), ("listen_after_dictate_sec", 15), ("auto_send_sec", -1),
    ("hold_threshold_sec", 0.4), ("auto_stop_sec", 4), ("speech_level", 0.02),
    ("speech_over_noise", 3.0), ("command_level", 0.02), ("panel_shown", True),
    ("mikrofon_vyklyuchen", False), ("panel_scale", 1.0), ("panel_pos", []),
    ("tips_enabled", True), ("tips_used", {}), ("mic_warn", True),
    ("mic_silence_warn_sec", 6), ("mic_dead_level", 0.002), ("beam_size", 5),
    ("tts_parallel", 3), ("tts_timeout_sec", 20), ("prebuffer_sec", 3.0),
    ("initial_prompt", PROMPT),
]

sys.stdout.write(json.dumps(dict(DEFAULTS), indent=2, ensure_ascii=False))
