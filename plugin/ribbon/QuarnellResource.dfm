object FormQuarnellResource: TFormQuarnellResource
  Left = 0
  Top = 0
  Caption = 'FormQuarnellResource'
  ClientHeight = 114
  ClientWidth = 248
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  OldCreateOrder = False
  PixelsPerInch = 96
  TextHeight = 13
  object buttonQuarnel: TBitBtn
    Left = 8
    Top = 8
    Width = 169
    Height = 25
    Caption = 'Start control of vehicle in front'
    TabOrder = 0
  end
end
